#pragma once

#include "webshell/core/invoke.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kestmor {

// The bodies of the Computer commands, which come with the agent bridge.
// Until then each one checks its caller like the finished body will (a refused caller gets the same answer
// it will get then) and answers every accepted caller with this error. Each finished body replaces its
// counterpart here, with the same parameters.
inline constexpr std::string_view not_available_error = "not available in this version";

webshell::InvokeResult computer_read_dropped(webshell::App& app, webshell::Window& caller, std::string path);
webshell::InvokeResult computer_add_dropped_folder(webshell::App& app, webshell::Window& caller,
                                                   std::string path);
webshell::InvokeResult computer_pick_files(webshell::App& app, webshell::Window& caller);
webshell::InvokeResult computer_add_folder(webshell::App& app, webshell::Window& caller);
webshell::InvokeResult computer_remove_folder(webshell::App& app, webshell::Window& caller,
                                              std::string folder);
webshell::InvokeResult computer_reveal(webshell::App& app, webshell::Window& caller, std::string folder);
webshell::InvokeResult computer_start(webshell::App& app, webshell::Window& caller, std::string folder,
                                      std::optional<bool> restart);
webshell::InvokeResult computer_state(webshell::App& app, webshell::Window& caller,
                                      std::optional<std::string> folder);
webshell::InvokeResult computer_stop(webshell::App& app, webshell::Window& caller, std::string folder);
webshell::InvokeResult computer_open(webshell::App& app, webshell::Window& caller, std::string what);
webshell::InvokeResult computer_send(webshell::App& app, webshell::Window& caller, std::string folder,
                                     nlohmann::json msg);

} // namespace kestmor
