#include "lib/menus/app_menu.h"

#include "lib/menus/menu_ids.h"

namespace kestmor {
namespace {

using webshell::MenuEntry;
using webshell::StandardItem;

std::string text(bool german, const char* english, const char* german_text) {
    return german ? german_text : english;
}

MenuEntry item(std::string_view id, std::string label, std::string accelerator = {}) {
    return MenuEntry::item(std::string(id), std::move(label), std::move(accelerator));
}

} // namespace

std::vector<MenuEntry> app_menu_entries(bool german) {
    return {
        MenuEntry::submenu(
            "Kestmor",
            {
                MenuEntry::standard_item(StandardItem::about),
                MenuEntry::separator(),
                item(menu_id::update, text(german, "Check for updates", "Nach Updates suchen")),
                MenuEntry::separator(),
                MenuEntry::standard_item(StandardItem::hide),
                MenuEntry::standard_item(StandardItem::hide_others),
                MenuEntry::standard_item(StandardItem::show_all),
                MenuEntry::separator(),
                item(menu_id::quit, text(german, "Quit Kestmor", "Kestmor beenden"), "CmdOrCtrl+Q"),
            }),
        MenuEntry::submenu(
            text(german, "File", "Ablage"),
            {
                item(menu_id::new_chat, text(german, "New chat", "Neuer Chat"), "CmdOrCtrl+N"),
                item(menu_id::quick, text(german, "Quick ask", "Schnellfrage")),
                item(menu_id::capture, text(german, "Ask about screen", "Bildschirm fragen")),
                item(menu_id::computer,
                     text(german, "Computer (folders and terminal)", "Computer (Ordner und Terminal)"),
                     "CmdOrCtrl+Shift+K"),
                MenuEntry::separator(),
                MenuEntry::standard_item(StandardItem::close_window),
            }),
        MenuEntry::submenu(text(german, "Edit", "Bearbeiten"),
                           {
                               MenuEntry::standard_item(StandardItem::undo),
                               MenuEntry::standard_item(StandardItem::redo),
                               MenuEntry::separator(),
                               MenuEntry::standard_item(StandardItem::cut),
                               MenuEntry::standard_item(StandardItem::copy),
                               MenuEntry::standard_item(StandardItem::paste),
                               MenuEntry::standard_item(StandardItem::select_all),
                           }),
        MenuEntry::submenu(text(german, "View", "Darstellung"),
                           {
                               item(menu_id::reload, text(german, "Reload", "Neu laden"), "CmdOrCtrl+R"),
                               MenuEntry::standard_item(StandardItem::toggle_full_screen),
                           }),
        MenuEntry::submenu(text(german, "Window", "Fenster"),
                           {
                               MenuEntry::standard_item(StandardItem::minimize),
                               MenuEntry::standard_item(StandardItem::zoom),
                           }),
    };
}

} // namespace kestmor
