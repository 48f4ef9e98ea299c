/*
 * Tests kestmor::set_up_menus_and_tray against a fake app that supports menus. The function builds
 * and sets the app menu, then builds a separate tray menu and registers that menu's update and
 * autostart items as MenuItems state, and then creates the tray icon. A callback fired at icon
 * creation confirms that the items are registered before the icon exists. The start-at-login item
 * must mirror the launch-at-login service's answer. One injected failure per step shows that setup
 * stops at that step with that step's error.
 */
#include "lib/menus/menus_setup.h"
#include "shared/menu_items.h"
#include "support/menu_fixture.h"

#include <gtest/gtest.h>

namespace {

TEST(MenusSetup, BuildsTheAppMenuTheTrayMenuItsItemsAndTheIcon) {
    auto app = fake::make_menu_app();
    bool items_before_icon = false;
    // The callback runs as the icon is created, so it sees MenuItems only if they were registered
    // earlier, and it checks that they are the tray menu's own items.
    app->on_tray_icon_created = [&](const webshell::TrayIconSettings& settings) {
        const auto* items = app->try_state<kestmor::MenuItems>();
        items_before_icon = items && items->update_item == settings.menu->find("update") &&
                            items->autostart_item == settings.menu->find("autostart");
    };
    ASSERT_TRUE(kestmor::set_up_menus_and_tray(*app, true));

    EXPECT_TRUE(items_before_icon);
    ASSERT_TRUE(app->app_menu);
    EXPECT_EQ(app->app_menu->items().size(), 5u);
    EXPECT_EQ(app->app_menu->items()[1]->text(), "Ablage");
    ASSERT_EQ(app->tray_icons.size(), 1u);
    const auto& icon = app->tray_icons[0];
    EXPECT_EQ(icon.id, "main");
    ASSERT_TRUE(icon.menu);
    EXPECT_EQ(icon.menu->items().size(), 10u);
    EXPECT_EQ(icon.menu->find("autostart")->text(), "Beim Anmelden starten");
    // The two menus are separate: the tray's update item is not the app menu's.
    EXPECT_NE(icon.menu->find("update"), app->app_menu->find("update"));
}

TEST(MenusSetup, TheStartAtLoginItemShowsTheServicesAnswer) {
    struct Case {
        const char* name;
        bool installed;
        bool status_fails;
        bool checked;
    };
    // A status read that fails leaves the item unchecked, like a service that is not installed,
    // and setup still succeeds.
    const Case cases[] = {
        {"installed", true, false, true},
        {"not installed", false, false, false},
        {"status unreadable", true, true, false},
    };
    for (const auto& c : cases) {
        auto app = fake::make_menu_app();
        app->fake_launch_at_login()->enabled = c.installed;
        if (c.status_fails) {
            app->fake_launch_at_login()->failing = {"status"};
        }
        ASSERT_TRUE(kestmor::set_up_menus_and_tray(*app, false)) << c.name;
        EXPECT_EQ(app->state<kestmor::MenuItems>().autostart_item->is_checked(), c.checked) << c.name;
    }
}

TEST(MenusSetup, ACreationFailureEndsItWithThatError) {
    struct Case {
        const char* name;
        std::function<void(fake::FakeApp&)> fail;
        const char* error;
        bool app_menu_set;
        bool items_registered;
    };
    // Each row breaks one step; the expected app_menu and MenuItems flags show how far setup got
    // before it stopped. failing_menu 0 fails the first menu created (the app menu), 1 the second
    // (the tray menu).
    const Case cases[] = {
        {"app menu", [](fake::FakeApp& app) { app.failing_menu = 0; }, "cannot create the menu", false,
         false},
        {"menu bar", [](fake::FakeApp& app) { app.app_menu_fails = true; }, "cannot set the app menu", false,
         false},
        {"tray menu", [](fake::FakeApp& app) { app.failing_menu = 1; }, "cannot create the menu", true,
         false},
        {"tray icon", [](fake::FakeApp& app) { app.tray_icon_fails = true; }, "cannot create the tray icon",
         true, true},
    };
    for (const auto& c : cases) {
        auto app = fake::make_menu_app();
        c.fail(*app);
        const auto result = kestmor::set_up_menus_and_tray(*app, false);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
        EXPECT_EQ(app->app_menu != nullptr, c.app_menu_set) << c.name;
        EXPECT_EQ(app->try_state<kestmor::MenuItems>() != nullptr, c.items_registered) << c.name;
        // No failure case leaves an icon on the backend, including the case where the tray-icon
        // step itself fails.
        EXPECT_TRUE(app->tray_icons.empty()) << c.name;
    }
}

} // namespace
