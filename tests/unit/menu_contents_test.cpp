/*
 * Checks the entries that app_menu_entries and tray_menu_entries build. The English and German
 * lists are compared row by row through a flat table, in which submenus open and close around
 * their items. The first argument picks German. For the tray, the second argument sets the
 * autostart check mark, and WorkingShortcuts supplies the accelerators shown for open and quick,
 * which stay empty when a shortcut was refused. The last test hands the entries to the fake
 * shell's create_menu and reads the accelerators back.
 */
#include "lib/menus/app_menu.h"
#include "lib/menus/tray_menu.h"
#include "support/fake_shell.h"

#include <gtest/gtest.h>

namespace {

using webshell::MenuEntry;
using webshell::MenuItemKind;
using webshell::StandardItem;

// One row of a menu table: the kind, then the id, the English and German texts and the accelerator, or the
// standard item's name.
struct Row {
    // One of item, check [x], check [ ], ---, standard, submenu or end.
    std::string kind;
    // The entry id, or the standard item's name for a standard row.
    std::string id;
    std::string english;
    std::string german;
    std::string accelerator;
    // Defaulted so EXPECT_EQ can compare whole tables.
    bool operator==(const Row&) const = default;
};

// Lets gtest print a differing row on one line.
std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.kind << " " << row.id << " \"" << row.english << "\" / \"" << row.german << "\" "
               << row.accelerator;
}

// Gives the names used in table rows; a value the switch does not list prints as ?.
std::string standard_name(StandardItem item) {
    switch (item) {
    case StandardItem::about:
        return "about";
    case StandardItem::hide:
        return "hide";
    case StandardItem::hide_others:
        return "hide others";
    case StandardItem::show_all:
        return "show all";
    case StandardItem::close_window:
        return "close window";
    case StandardItem::undo:
        return "undo";
    case StandardItem::redo:
        return "redo";
    case StandardItem::cut:
        return "cut";
    case StandardItem::copy:
        return "copy";
    case StandardItem::paste:
        return "paste";
    case StandardItem::select_all:
        return "select all";
    case StandardItem::toggle_full_screen:
        return "toggle full screen";
    case StandardItem::minimize:
        return "minimize";
    case StandardItem::zoom:
        return "zoom";
    }
    return "?";
}

// The English and German menus side by side, row by row; submenus are followed by their items.
std::vector<Row> rows(const std::vector<MenuEntry>& english, const std::vector<MenuEntry>& german) {
    std::vector<Row> result;
    // A length mismatch is reported, but the walk goes on over the shorter list, so the rows it
    // has still compare.
    EXPECT_EQ(english.size(), german.size());
    for (std::size_t i = 0; i < std::min(english.size(), german.size()); ++i) {
        const auto& en = english[i];
        const auto& de = german[i];
        // Kind, id and accelerator must match between the languages; only the text may differ.
        EXPECT_EQ(en.kind, de.kind);
        EXPECT_EQ(en.id, de.id);
        EXPECT_EQ(en.accelerator, de.accelerator);
        // The row kind comes from the English entry, which was just checked to match the German
        // one.
        switch (en.kind) {
        case MenuItemKind::item:
            result.push_back({"item", en.id, en.text, de.text, en.accelerator});
            break;
        case MenuItemKind::check_item:
            result.push_back(
                {en.checked ? "check [x]" : "check [ ]", en.id, en.text, de.text, en.accelerator});
            break;
        case MenuItemKind::separator:
            result.push_back({"---", "", "", "", ""});
            break;
        case MenuItemKind::standard:
            // Standard items carry no text of their own, so the row names the item instead.
            EXPECT_TRUE(en.text.empty());
            result.push_back({"standard", standard_name(en.standard), "", "", ""});
            break;
        case MenuItemKind::submenu: {
            result.push_back({"submenu", "", en.text, de.text, ""});
            // Recurses into the children of both languages; the end row marks where the submenu
            // closes, so the nesting shows in the flat table.
            const auto children = rows(en.children, de.children);
            result.insert(result.end(), children.begin(), children.end());
            result.push_back({"end", "", "", "", ""});
            break;
        }
        }
    }
    return result;
}

TEST(MenuContents, AppMenuHasItsFiveSubmenusInBothLanguages) {
    const std::vector<Row> expected = {
        {"submenu", "", "Kestmor", "Kestmor", ""},
        {"standard", "about", "", "", ""},
        {"---", "", "", "", ""},
        {"item", "update", "Check for updates", "Nach Updates suchen", ""},
        {"---", "", "", "", ""},
        {"standard", "hide", "", "", ""},
        {"standard", "hide others", "", "", ""},
        {"standard", "show all", "", "", ""},
        {"---", "", "", "", ""},
        {"item", "quit", "Quit Kestmor", "Kestmor beenden", "CmdOrCtrl+Q"},
        {"end", "", "", "", ""},
        {"submenu", "", "File", "Ablage", ""},
        {"item", "new", "New chat", "Neuer Chat", "CmdOrCtrl+N"},
        {"item", "quick", "Quick ask", "Schnellfrage", ""},
        {"item", "capture", "Ask about screen", "Bildschirm fragen", ""},
        {"item", "computer", "Computer (folders and terminal)", "Computer (Ordner und Terminal)",
         "CmdOrCtrl+Shift+K"},
        {"---", "", "", "", ""},
        {"standard", "close window", "", "", ""},
        {"end", "", "", "", ""},
        {"submenu", "", "Edit", "Bearbeiten", ""},
        {"standard", "undo", "", "", ""},
        {"standard", "redo", "", "", ""},
        {"---", "", "", "", ""},
        {"standard", "cut", "", "", ""},
        {"standard", "copy", "", "", ""},
        {"standard", "paste", "", "", ""},
        {"standard", "select all", "", "", ""},
        {"end", "", "", "", ""},
        {"submenu", "", "View", "Darstellung", ""},
        {"item", "reload", "Reload", "Neu laden", "CmdOrCtrl+R"},
        {"standard", "toggle full screen", "", "", ""},
        {"end", "", "", "", ""},
        {"submenu", "", "Window", "Fenster", ""},
        {"standard", "minimize", "", "", ""},
        {"standard", "zoom", "", "", ""},
        {"end", "", "", "", ""},
    };
    // false builds the English menu and true the German one.
    EXPECT_EQ(rows(kestmor::app_menu_entries(false), kestmor::app_menu_entries(true)), expected);
}

// Both global shortcuts were accepted, so the tray shows both accelerators.
const kestmor::WorkingShortcuts both_work{"Ctrl+Shift+O", "Ctrl+Alt+Space"};

TEST(MenuContents, TrayMenuHasItsTenEntriesInBothLanguages) {
    const std::vector<Row> expected = {
        {"item", "open", "Open Kestmor", "Kestmor öffnen", "Ctrl+Shift+O"},
        {"item", "quick", "Quick ask", "Schnellfrage", "Ctrl+Alt+Space"},
        {"item", "capture", "Ask about screen", "Bildschirm fragen", ""},
        {"item", "new", "New chat", "Neuer Chat", ""},
        {"item", "computer", "Computer (beta)", "Computer (Beta)", ""},
        {"---", "", "", "", ""},
        {"check [ ]", "autostart", "Start at login", "Beim Anmelden starten", ""},
        {"item", "update", "Check for updates", "Nach Updates suchen", ""},
        {"---", "", "", "", ""},
        {"item", "quit", "Quit", "Beenden", ""},
    };
    // The second argument is false in both languages, so the autostart row is unchecked.
    EXPECT_EQ(rows(kestmor::tray_menu_entries(false, false, both_work),
                   kestmor::tray_menu_entries(true, false, both_work)),
              expected);

    const auto checked = kestmor::tray_menu_entries(false, true, both_work);
    // Index 6 is the autostart entry, whose mark the second argument sets.
    EXPECT_TRUE(checked[6].checked);
}

TEST(MenuContents, TrayMenuNamesNoShortcutThatTheDesktopRefused) {
    // Each row gives the shortcuts that work and the accelerators the open and quick entries must
    // then show; a refused shortcut arrives as empty text and leaves its entry without an
    // accelerator.
    for (const auto& [working, open_keys, quick_keys] :
         std::vector<std::tuple<kestmor::WorkingShortcuts, std::string, std::string>>{
             {{"", "Ctrl+Alt+Space"}, "", "Ctrl+Alt+Space"},
             {{"Ctrl+Shift+O", ""}, "Ctrl+Shift+O", ""},
             {{}, "", ""},
         }) {
        const auto entries = kestmor::tray_menu_entries(false, false, working);
        EXPECT_EQ(entries[0].accelerator, open_keys);
        EXPECT_EQ(entries[1].accelerator, quick_keys);
    }
}

TEST(MenuContents, EveryAcceleratorIsOneTheShellReads) {
    auto app = fake::make_app();
    for (const bool german : {false, true}) {
        const auto app_menu = app->create_menu(kestmor::app_menu_entries(german));
        ASSERT_TRUE(app_menu) << app_menu.error();
        // The table's CmdOrCtrl+Shift+K comes back from the fake shell as Ctrl+Shift+K.
        EXPECT_EQ((*app_menu)->find("computer")->accelerator()->text(), "Ctrl+Shift+K");
        const auto tray_menu = app->create_menu(kestmor::tray_menu_entries(german, false, both_work));
        ASSERT_TRUE(tray_menu) << tray_menu.error();
        EXPECT_EQ((*tray_menu)->find("open")->accelerator()->text(), "Ctrl+Shift+O");
        EXPECT_EQ((*tray_menu)->find("quick")->accelerator()->text(), "Ctrl+Alt+Space");
    }
}

} // namespace
