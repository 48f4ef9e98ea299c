#include "lib/menus/tray_menu.h"

#include "lib/menus/menu_ids.h"

namespace kestmor {
namespace {

using webshell::MenuEntry;

std::string text(bool german, const char* english, const char* german_text) {
    return german ? german_text : english;
}

MenuEntry item(std::string_view id, std::string label, std::string accelerator = {}) {
    return MenuEntry::item(std::string(id), std::move(label), std::move(accelerator));
}

} // namespace

std::vector<MenuEntry> tray_menu_entries(bool german, bool start_at_login) {
    // The two accelerators only name the global shortcuts that do the same; a tray menu has no keys of its
    // own.
    return {
        item(menu_id::open, text(german, "Open Kestmor", "Kestmor öffnen"), "CmdOrCtrl+Shift+O"),
        item(menu_id::quick, text(german, "Quick ask", "Schnellfrage"), "Alt+Space"),
        item(menu_id::capture, text(german, "Ask about screen", "Bildschirm fragen")),
        item(menu_id::new_chat, text(german, "New chat", "Neuer Chat")),
        item(menu_id::computer, text(german, "Computer (beta)", "Computer (Beta)")),
        MenuEntry::separator(),
        MenuEntry::check_item(std::string(menu_id::autostart),
                              text(german, "Start at login", "Beim Anmelden starten"), start_at_login),
        item(menu_id::update, text(german, "Check for updates", "Nach Updates suchen")),
        MenuEntry::separator(),
        item(menu_id::quit, text(german, "Quit", "Beenden")),
    };
}

} // namespace kestmor
