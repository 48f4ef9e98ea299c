#pragma once

#include "webshell/core/invoke.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kestmor {

// The Computer page's commands on the saved folder list: adding a folder through the folder picker and
// showing a listed folder in the file manager.
webshell::InvokeResult computer_add_folder(webshell::App& app, webshell::Window& caller);
webshell::InvokeResult computer_reveal(webshell::App& app, webshell::Window& caller, std::string folder);

} // namespace kestmor
