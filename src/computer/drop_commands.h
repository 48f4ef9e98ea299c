#pragma once

#include "webshell/core/invoke.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kestmor {

// The Computer page's commands on files that the user dropped on the window or picked: reading one, adding a
// dropped folder to the list, and the several-files picker.
webshell::InvokeResult computer_read_dropped(webshell::App& app, webshell::Window& caller, std::string path);
webshell::InvokeResult computer_add_dropped_folder(webshell::App& app, webshell::Window& caller,
                                                   std::string path);
webshell::InvokeResult computer_pick_files(webshell::App& app, webshell::Window& caller);

} // namespace kestmor
