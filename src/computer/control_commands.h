#pragma once

#include "webshell/core/invoke.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kestmor {

// The Computer page's commands that read and control the agents: the state of the folders and one folder's
// log, stopping an agent, removing a folder with its agent, and opening the fixed web pages.
webshell::InvokeResult computer_state(webshell::App& app, webshell::Window& caller,
                                      std::optional<std::string> folder);
webshell::InvokeResult computer_stop(webshell::App& app, webshell::Window& caller, std::string folder);
webshell::InvokeResult computer_remove_folder(webshell::App& app, webshell::Window& caller,
                                              std::string folder);
webshell::InvokeResult computer_open(webshell::App& app, webshell::Window& caller, std::string what);

} // namespace kestmor
