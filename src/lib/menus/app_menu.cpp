/*
 * Describes the menu bar as plain entries for the caller to build. Items made with menu_item carry
 * an id from menu_id that handle_menu_event acts on, while standard items are left to the
 * platform. Only the labels depend on the language; ids and accelerators stay the same, so one id
 * means one action in both languages.
 */
#include "lib/menus/app_menu.h"

#include "lib/language/ui_text.h"
#include "lib/menus/menu_entries.h"
#include "lib/menus/menu_ids.h"

namespace kestmor {

using webshell::MenuEntry;
using webshell::StandardItem;

std::vector<MenuEntry> app_menu_entries(bool german) {
    // The first submenu keeps the product name untranslated. The accelerators here (CmdOrCtrl+Q,
    // CmdOrCtrl+N, CmdOrCtrl+Shift+K, CmdOrCtrl+R) belong to the menu bar itself, unlike the tray
    // menu's, which only name global shortcuts. Quick ask, the screen question and the update
    // check have none. Choosing Quick ask here only shows the quick window and never hides it.
    return {
        MenuEntry::submenu(
            "Kestmor",
            {
                MenuEntry::standard_item(StandardItem::about),
                MenuEntry::separator(),
                menu_item(menu_id::update, ui_text(german, "Check for updates", "Nach Updates suchen")),
                MenuEntry::separator(),
                MenuEntry::standard_item(StandardItem::hide),
                MenuEntry::standard_item(StandardItem::hide_others),
                MenuEntry::standard_item(StandardItem::show_all),
                MenuEntry::separator(),
                menu_item(menu_id::quit, ui_text(german, "Quit Kestmor", "Kestmor beenden"), "CmdOrCtrl+Q"),
            }),
        MenuEntry::submenu(
            ui_text(german, "File", "Ablage"),
            {
                menu_item(menu_id::new_chat, ui_text(german, "New chat", "Neuer Chat"), "CmdOrCtrl+N"),
                menu_item(menu_id::quick, ui_text(german, "Quick ask", "Schnellfrage")),
                menu_item(menu_id::capture, ui_text(german, "Ask about screen", "Bildschirm fragen")),
                menu_item(
                    menu_id::computer,
                    ui_text(german, "Computer (folders and terminal)", "Computer (Ordner und Terminal)"),
                    "CmdOrCtrl+Shift+K"),
                MenuEntry::separator(),
                MenuEntry::standard_item(StandardItem::close_window),
            }),
        MenuEntry::submenu(ui_text(german, "Edit", "Bearbeiten"),
                           {
                               MenuEntry::standard_item(StandardItem::undo),
                               MenuEntry::standard_item(StandardItem::redo),
                               MenuEntry::separator(),
                               MenuEntry::standard_item(StandardItem::cut),
                               MenuEntry::standard_item(StandardItem::copy),
                               MenuEntry::standard_item(StandardItem::paste),
                               MenuEntry::standard_item(StandardItem::select_all),
                           }),
        MenuEntry::submenu(
            ui_text(german, "View", "Darstellung"),
            {
                menu_item(menu_id::reload, ui_text(german, "Reload", "Neu laden"), "CmdOrCtrl+R"),
                MenuEntry::standard_item(StandardItem::toggle_full_screen),
            }),
        MenuEntry::submenu(ui_text(german, "Window", "Fenster"),
                           {
                               MenuEntry::standard_item(StandardItem::minimize),
                               MenuEntry::standard_item(StandardItem::zoom),
                           }),
    };
}

} // namespace kestmor
