#pragma once

#include <string_view>

namespace webshell {
class App;
}

namespace kestmor {

// Brings the main window forward: unminimize, show, focus, each tried whatever the one before answered.
// None of these three reports a failure, and each may be called from any thread.
void show_main_window(webshell::App& app);

// Hides the main window when it is visible and has the focus, else brings it forward.
void toggle_main_window(webshell::App& app);

// Shows `url` in the main window (a text that is not a URL is not navigated to) and brings it forward.
void open_in_main(webshell::App& app, std::string_view url);

} // namespace kestmor
