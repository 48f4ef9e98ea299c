#pragma once

#include "webshell/core/invoke.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kestmor {

// The Computer page's command that starts (or restarts) a folder's agent.
webshell::InvokeResult computer_start(webshell::App& app, webshell::Window& caller, std::string folder,
                                      std::optional<bool> restart);

} // namespace kestmor
