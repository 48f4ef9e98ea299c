#pragma once

#include <string>

namespace webshell {
class App;
}

namespace kestmor {

// What choosing an item of the app menu or the tray menu does, by its id, on the main thread. Unknown ids
// do nothing; so do the platform's standard items, which never get here.
void handle_menu_event(webshell::App& app, const std::string& id);

// Switches starting at login: removes the entry when the program starts at login, else writes it, and then
// sets the tray item's check mark to what the service now reports (or, when it cannot say, to what was
// wanted). Failures go unreported; the check mark shows the real state whenever it can be read.
void toggle_start_at_login(webshell::App& app);

} // namespace kestmor
