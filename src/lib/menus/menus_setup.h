#pragma once

#include <expected>
#include <string>

namespace webshell {
class App;
}

namespace kestmor {

// Builds the app menu and makes it the menu bar, builds the tray menu, registers MenuItems and creates the
// tray icon, in this order. A menu, the menu bar or the tray icon that cannot be made ends this with the
// error; the start-at-login status that cannot be read leaves its item unchecked.
std::expected<void, std::string> set_up_menus_and_tray(webshell::App& app, bool german);

} // namespace kestmor
