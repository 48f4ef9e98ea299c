#pragma once

#include "shared/working_shortcuts.h"
#include "webshell/core/shortcut.h"

namespace webshell {
class App;
}

namespace kestmor {

// Ctrl+Shift+O: the main window.
webshell::Shortcut main_window_shortcut();
// Ctrl+Alt+Space: the quick window. Alt+Space, the product's own choice elsewhere, opens the window menu
// on the common Linux desktops (GNOME, Xfce, openbox) and the launcher on KDE Plasma; none of them binds
// Ctrl+Alt+Space.
webshell::Shortcut quick_window_shortcut();

// On the main thread, for every registered shortcut: a press of the quick window's shortcut hides the quick
// window when it is visible and shows it otherwise; a press of any other toggles the main window. Releases
// do nothing.
void handle_global_shortcut(webshell::App& app, const webshell::Shortcut& shortcut,
                            webshell::ShortcutState state);

// Registers the main window's shortcut, then the quick window's, each with what it does in the UI language,
// and keeps which of them work as the app's WorkingShortcuts. One that the desktop refuses is reported on
// standard error and, once for all of them, in a notification, and skipped; the other still works.
void register_global_shortcuts(webshell::App& app, bool german);

// On the main thread, when the session turns out to offer no global shortcuts (a Wayland desktop without
// the portal for them) or to refuse binding them: one line on standard error that says so, with the
// reason, and how the user can have the quick window on a key anyway, through a shortcut of the desktop's
// own that runs the program with the deep link that opens it. The pages no longer name the keys (the menus,
// built before, keep their texts).
void report_shortcuts_not_global(webshell::App& app, const std::string& reason);

} // namespace kestmor
