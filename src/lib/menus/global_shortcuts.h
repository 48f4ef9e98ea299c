#pragma once

#include "webshell/core/shortcut.h"

namespace webshell {
class App;
}

namespace kestmor {

// Ctrl+Shift+O (⌘⇧O in the product's own words): the main window.
webshell::Shortcut main_window_shortcut();
// Alt+Space (⌥ Space): the quick window.
webshell::Shortcut quick_window_shortcut();

// On the main thread, for every registered shortcut: a press of the quick window's shortcut hides the quick
// window when it is visible and shows it otherwise; a press of any other toggles the main window. Releases
// do nothing.
void handle_global_shortcut(webshell::App& app, const webshell::Shortcut& shortcut,
                            webshell::ShortcutState state);

// Registers the main window's shortcut, then the quick window's. One that the desktop refuses is reported on
// standard error and skipped; the other still works.
void register_global_shortcuts(webshell::App& app);

} // namespace kestmor
