#pragma once

#include "webshell/core/menu.h"

#include <functional>
#include <gtk/gtk.h>
#include <string>

namespace webshell::gtk {

// What a menu bar's items do in the window that shows it.
struct MenuBarActions {
    // An item or check item with its id.
    std::function<void(const std::string& id)> on_item;
    // One of the platform's standard items; these never reach `on_item`.
    std::function<void(StandardItem item)> on_standard;
};

// Builds a GtkMenuBar that shows `menu`, with the items' accelerators (Ctrl for CmdOrCtrl) and those of the
// standard items in `accelerators`. Its widgets follow the items' text and check mark for as long as they
// exist. The caller owns the floating widget until it packs it.
GtkWidget* build_menu_bar(const Menu& menu, GtkAccelGroup* accelerators, MenuBarActions actions);

} // namespace webshell::gtk
