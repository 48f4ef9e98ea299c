#pragma once

#include "webshell/core/invoke.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kestmor {

// The Computer page's command that sends one message to a folder's agent.
webshell::InvokeResult computer_send(webshell::App& app, webshell::Window& caller, std::string folder,
                                     nlohmann::json msg);

} // namespace kestmor
