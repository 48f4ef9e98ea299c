/*
 * Unit tests for the menu model, built through a fake shell app. create_menu turns MenuEntry
 * descriptions into items with a kind, text, accelerator, check state and children, or it refuses
 * the whole list with an error that names the broken entry. The tests also cover lookup by id
 * through submenus, and changes made on a worker thread that reach observers on the main thread.
 * They also cover the app-level checks on the app menu, tray icons and global shortcuts. Each test
 * makes its own app with fake::make_app, and counters such as menus_created and tray_icons show
 * what reached the backend.
 */
#include "support/fake_shell.h"
#include "webshell/core/menu.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

using webshell::MenuEntry;
using webshell::MenuItemKind;

// Three top-level entries: a File submenu holding an item with an accelerator, a separator and a
// standard item, then a checked check item and a plain item. The tests index into this layout by
// position.
std::vector<MenuEntry> sample_entries() {
    return {
        MenuEntry::submenu("File", {MenuEntry::item("new", "New", "CmdOrCtrl+N"), MenuEntry::separator(),
                                    MenuEntry::standard_item(webshell::StandardItem::close_window)}),
        MenuEntry::check_item("autostart", "Start at login", true),
        MenuEntry::item("quit", "Quit"),
    };
}

TEST(MenuModel, CreatesTheItemsWithTheirKindsAndAccelerators) {
    auto app = fake::make_app();
    const auto menu = app->create_menu(sample_entries());
    ASSERT_TRUE(menu) << menu.error();
    const auto& items = (*menu)->items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]->kind(), MenuItemKind::submenu);
    EXPECT_EQ(items[0]->text(), "File");
    ASSERT_EQ(items[0]->children().size(), 3u);
    const auto& new_item = items[0]->children()[0];
    ASSERT_TRUE(new_item->accelerator());
    // The parsed accelerator's text reads Ctrl+N, while accelerator_text keeps CmdOrCtrl+N as the
    // entry spelled it.
    EXPECT_EQ(new_item->accelerator()->text(), "Ctrl+N");
    EXPECT_EQ(new_item->accelerator_text(), "CmdOrCtrl+N");
    EXPECT_EQ(items[0]->children()[2]->standard(), webshell::StandardItem::close_window);
    EXPECT_TRUE(items[1]->is_checked());
    // One successful create_menu counts as exactly one creation on the fake backend.
    EXPECT_EQ(app->menus_created, 1u);
}

TEST(MenuModel, FindsItemsByIdInSubmenus) {
    auto app = fake::make_app();
    const auto menu = *app->create_menu(sample_entries());
    // find searches nested children and returns the same pointer the item tree holds; an unknown
    // id gives nullptr.
    EXPECT_EQ(menu->find("new"), menu->items()[0]->children()[0]);
    EXPECT_EQ(menu->find("quit"), menu->items()[2]);
    EXPECT_EQ(menu->find("missing"), nullptr);
    // Submenus, separators and standard items have no id to be found by.
    EXPECT_EQ(menu->find(""), nullptr);
}

TEST(MenuModel, RefusesAMenuWithABrokenEntry) {
    struct Case {
        const char* name;
        MenuEntry entry;
        const char* error_part;
    };
    // A plain item is given a child directly through its children vector, and create_menu must
    // refuse it with an error mentioning submenus.
    MenuEntry nested_in_item = MenuEntry::item("a", "A");
    nested_in_item.children.push_back(MenuEntry::item("b", "B"));
    // Each case pairs a broken entry with a fragment the error must contain, so the message points
    // at the offending accelerator text or item label; the second case shows the check reaches
    // into submenus.
    const Case cases[] = {
        {"bad accelerator", MenuEntry::item("x", "X", "CmdOrCtrl+Hyper"), "CmdOrCtrl+Hyper"},
        {"bad accelerator in a submenu", MenuEntry::submenu("S", {MenuEntry::item("x", "X", "Ctrl+")}),
         "Ctrl+"},
        {"item without id", MenuEntry::item("", "Nameless"), "Nameless"},
        {"check item without id", MenuEntry::check_item("", "Nameless", false), "Nameless"},
        {"children of an item", nested_in_item, "submenu"},
    };
    auto app = fake::make_app();
    for (const auto& c : cases) {
        const auto menu = app->create_menu({c.entry});
        ASSERT_FALSE(menu) << c.name;
        EXPECT_NE(menu.error().find(c.error_part), std::string::npos) << c.name << ": " << menu.error();
    }
    // A refused list creates nothing on the backend, which is checked after all five refusals.
    EXPECT_EQ(app->menus_created, 0u);
}

TEST(MenuModel, ChangesFromAWorkerReachTheObserversOnTheMainThread) {
    auto app = fake::make_app();
    const auto item = (*app->create_menu(sample_entries()))->find("autostart");
    std::vector<std::string> seen;
    bool on_main_thread = true;
    // The observer records the thread it runs on and the item's state after each change;
    // on_main_thread is combined with && so a single call off the main thread makes the check
    // fail.
    auto subscription = item->observe([&](const webshell::MenuItem& changed) {
        on_main_thread = on_main_thread && app->main_thread().is_current();
        seen.push_back(changed.text() + (changed.is_checked() ? " [x]" : " [ ]"));
    });
    // The checks below rely on both notifications having arrived by the time on_worker returns.
    app->on_worker([&] {
        EXPECT_TRUE(item->set_text("Beim Anmelden starten"));
        EXPECT_TRUE(item->set_checked(false));
    });
    EXPECT_TRUE(on_main_thread);
    // Each change gives its own notification, in order: first the new text with the check still
    // set, then the cleared check.
    EXPECT_EQ(seen, (std::vector<std::string>{"Beim Anmelden starten [x]", "Beim Anmelden starten [ ]"}));

    // Once the subscription is dropped, the observer hears nothing more.
    subscription.reset();
    // After the reset, set_text still succeeds and changes the item, but seen stays at two
    // entries.
    EXPECT_TRUE(item->set_text("Start at login"));
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(item->text(), "Start at login");
}

TEST(MenuModel, OnlyACheckItemHasACheckMark) {
    auto app = fake::make_app();
    const auto item = (*app->create_menu(sample_entries()))->find("quit");
    // set_checked on an item that is not a check item reports failure and leaves is_checked false.
    EXPECT_FALSE(item->set_checked(true));
    EXPECT_FALSE(item->is_checked());
}

TEST(ShellMenus, TheAppMenuAndTrayIconAreCheckedBeforeTheBackendSeesThem) {
    auto app = fake::make_app();
    EXPECT_FALSE(app->set_app_menu(nullptr));

    webshell::TrayIconSettings settings;
    settings.id = "main";
    // 44 by 44 pixels at four bytes each, so the buffer length matches the stated size.
    settings.picture = {std::vector<std::uint8_t>(44 * 44 * 4), 44, 44};
    ASSERT_TRUE(app->create_tray_icon(settings));
    // A second icon with the same id is refused, and the error names the id.
    const auto again = app->create_tray_icon(settings);
    ASSERT_FALSE(again);
    EXPECT_NE(again.error().find("main"), std::string::npos);

    settings.id = "other";
    // One byte short of 44*44*4 makes the buffer disagree with the stated size, so creation fails;
    // the empty 0 by 0 picture below fails too.
    settings.picture.pixels.pop_back();
    EXPECT_FALSE(app->create_tray_icon(settings));
    settings.picture = {{}, 0, 0};
    EXPECT_FALSE(app->create_tray_icon(settings));
    // Only the first icon reached the fake backend.
    EXPECT_EQ(app->tray_icons.size(), 1u);
}

TEST(ShellMenus, GlobalShortcutsNeedTheirService) {
    auto app = fake::make_app();
    // The fake app offers no global-shortcut service, so registration fails with an error naming
    // it and no shortcut is recorded.
    const auto registered =
        app->register_global_shortcut(*webshell::parse_accelerator("Alt+Space"), "Quick ask");
    ASSERT_FALSE(registered);
    EXPECT_NE(registered.error().find("global-shortcut service"), std::string::npos);
    EXPECT_TRUE(app->shortcuts.empty());
}

} // namespace
