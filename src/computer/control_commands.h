#pragma once

#include "webshell/core/invoke.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kestmor {

// The Computer page's commands that read and control the agents: the state of the folders and one folder's
// log, stopping an agent, removing a folder with its agent, and opening the fixed web pages.

// The folders with their agents' state and, for `folder`, its log, as JSON text: the stored events are
// spliced in as they are. Meant to run away from the UI thread: the log may be long.
webshell::InvokeResult computer_state(webshell::App& app, webshell::Window& caller,
                                      std::optional<std::string> folder);
webshell::InvokeResult computer_stop(webshell::App& app, webshell::Window& caller, std::string folder);
// Removes the folder from the saved list, then stops its agent; both run in turn with the list's other
// changes, away from the UI thread, which the answer (null) comes from.
void computer_remove_folder(webshell::App& app, const std::shared_ptr<webshell::Window>& caller,
                            std::string folder, webshell::InvokeReply reply);
webshell::InvokeResult computer_open(webshell::App& app, webshell::Window& caller, std::string what);

} // namespace kestmor
