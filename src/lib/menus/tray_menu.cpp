/*
 * Lists the tray icon's menu entries with the same ids as the menu bar, so handle_menu_event
 * treats an item from either menu alike.
 */
#include "lib/menus/tray_menu.h"

#include "lib/language/ui_text.h"
#include "lib/menus/menu_entries.h"
#include "lib/menus/menu_ids.h"

namespace kestmor {

using webshell::MenuEntry;

// An empty shortcut text, meaning a refused or unregistered shortcut, gives an item with no
// accelerator. The start-at-login check item only takes its initial state here;
// toggle_start_at_login later sets its mark through the MenuItems entry that set_up_menus_and_tray
// stores.
std::vector<MenuEntry> tray_menu_entries(bool german, bool start_at_login,
                                         const WorkingShortcuts& shortcuts) {
    // The two accelerators only name the global shortcuts that do the same; a tray menu has no keys of its
    // own.
    return {
        menu_item(menu_id::open, ui_text(german, "Open Kestmor", "Kestmor öffnen"), shortcuts.main_window),
        menu_item(menu_id::quick, ui_text(german, "Quick ask", "Schnellfrage"), shortcuts.quick_window),
        menu_item(menu_id::capture, ui_text(german, "Ask about screen", "Bildschirm fragen")),
        menu_item(menu_id::new_chat, ui_text(german, "New chat", "Neuer Chat")),
        menu_item(menu_id::computer, ui_text(german, "Computer (beta)", "Computer (Beta)")),
        MenuEntry::separator(),
        MenuEntry::check_item(std::string(menu_id::autostart),
                              ui_text(german, "Start at login", "Beim Anmelden starten"), start_at_login),
        menu_item(menu_id::update, ui_text(german, "Check for updates", "Nach Updates suchen")),
        MenuEntry::separator(),
        menu_item(menu_id::quit, ui_text(german, "Quit", "Beenden")),
    };
}

} // namespace kestmor
