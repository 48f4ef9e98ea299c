/*
 * Tests what handle_menu_event, and the menus built by set_up_menus_and_tray, do for each item id.
 * The fake app has main and quick windows and a fake launch-at-login service, all of which record
 * their calls. Events are sent, the fake loop is pumped, and the recorded calls are compared;
 * background tasks are awaited by pumping until a deadline. The autostart cases check that the
 * check mark follows the service's real state after each toggle. The last test retitles the tray's
 * update item from a worker.
 */
#include "lib/menus/menus_setup.h"
#include "shared/menu_items.h"
#include "support/menu_fixture.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using Calls = std::vector<std::string>;

class MenuEvents : public testing::Test {
protected:
    // A fresh fake app for each test; no menus exist until set_up_menus runs.
    void SetUp() override { app = fake::make_menu_app(); }

    fake::FakeWindow& main() { return *app->fake_window("main"); }
    fake::FakeWindow& quick() { return *app->fake_window("quick"); }
    fake::FakeLaunchAtLogin& launch() { return *app->fake_launch_at_login(); }

    void clear_calls() {
        main().calls.clear();
        quick().calls.clear();
        launch().calls.clear();
    }

    // Builds the menus and the tray as setup does, then forgets the calls that made them.
    void set_up_menus() {
        // ASSERT_TRUE in this helper returns only from the helper, so the calling test goes on
        // after a failed setup.
        ASSERT_TRUE(kestmor::set_up_menus_and_tray(*app, false));
        clear_calls();
    }
    // Used only after set_up_menus has built the autostart item.
    bool check_mark() { return app->state<kestmor::MenuItems>().autostart_item->is_checked(); }

    std::unique_ptr<fake::FakeApp> app;
};

TEST_F(MenuEvents, EachIdDoesItsAction) {
    struct Case {
        std::string id;
        Calls main;
        Calls quick;
        bool exits;
    };
    // Unknown and empty ids are ignored, only quit requests an exit, and no id here touches the
    // launch service.
    const std::vector<Case> cases = {
        {"open", {"unminimize", "show", "focus"}, {}, false},
        {"quick", {}, {"show", "focus", "eval window.__quickShown && window.__quickShown()"}, false},
        {"new", {"navigate https://kestmor.test/chat", "unminimize", "show", "focus"}, {}, false},
        {"reload", {"eval location.reload()"}, {}, false},
        // The Computer window is a window of its own (see its tests).
        {"computer", {}, {}, false},
        {"unknown", {}, {}, false},
        {"", {}, {}, false},
        {"quit", {}, {}, true},
    };
    for (const auto& c : cases) {
        clear_calls();
        app->send_menu_event(c.id);
        // The event may leave window work queued, so the loop is pumped before the calls are read.
        app->pump();
        EXPECT_EQ(main().calls, c.main) << c.id;
        EXPECT_EQ(quick().calls, c.quick) << c.id;
        EXPECT_EQ(app->exit_requested(), c.exits) << c.id;
        EXPECT_TRUE(launch().calls.empty()) << c.id;
    }
}

TEST_F(MenuEvents, UpdateStartsTheInstallTaskInTheBackground) {
    // Built without an updater, the task can only tell the page that it started and that it ended.
    const std::string signal = "eval window.dispatchEvent(new Event('kestmor-desktop-update'))";
    app->send_menu_event("update");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Pumps until the second signal has been recorded or five seconds pass, because the task runs
    // in the background and its page events arrive only through the pumped loop.
    while (std::ranges::count(main().calls, signal) < 2 && std::chrono::steady_clock::now() < deadline) {
        app->pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(main().calls, (Calls{signal, signal}));
}

TEST_F(MenuEvents, CaptureStartsACaptureForTheQuickWindowInTheBackground) {
    // Without a pointer the capture cannot start: the quick window hides for it and comes back.
    quick().visible = true;
    app->send_menu_event("capture");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Waits for the quick window to be shown again, which marks the end of the attempt.
    while (std::ranges::find(quick().calls, "show") == quick().calls.end() &&
           std::chrono::steady_clock::now() < deadline) {
        app->pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(quick().calls.empty());
    EXPECT_EQ(quick().calls.front(), "hide");
    EXPECT_TRUE(quick().visible);
    // The capture records the quick window as the place it started from.
    EXPECT_EQ(app->state<kestmor::SharedAppState>().lock()->capture_origin, "quick");
}

TEST_F(MenuEvents, QuickFromTheMenuNeverHidesTheQuickWindow) {
    quick().visible = true;
    app->send_menu_event("quick");
    EXPECT_TRUE(quick().visible);
    EXPECT_EQ(std::count(quick().calls.begin(), quick().calls.end(), "hide"), 0);
}

TEST_F(MenuEvents, ReloadWithoutAMainWindowDoesNothing) {
    auto bare = fake::make_app();
    // A bare app with only the quick window: reload targets the main window and must not act on
    // any other window.
    bare->add_window(kestmor::quick_window_settings(false));
    kestmor::handle_menu_event(*bare, "reload");
    EXPECT_TRUE(bare->fake_window("quick")->calls.empty());
}

TEST_F(MenuEvents, StartAtLoginToggleFollowsTheRealState) {
    struct Case {
        const char* name;
        bool installed;
        std::set<std::string> failing;
        Calls calls;
        bool installed_after;
        bool checked;
    };
    const std::vector<Case> cases = {
        {"not installed", false, {}, {"status", "enable", "status"}, true, true},
        {"installed", true, {}, {"status", "disable", "status"}, false, false},
        // A status that cannot be read counts as not installed, and the check mark shows what was wanted.
        {"status unreadable", true, {"status"}, {"status", "enable", "status"}, true, true},
        // A failed install or removal leaves the mark on the real state.
        {"install fails", false, {"enable"}, {"status", "enable", "status"}, false, false},
        {"removal fails", true, {"disable"}, {"status", "disable", "status"}, true, true},
        {"nothing works", false, {"status", "enable"}, {"status", "enable", "status"}, false, true},
    };
    // Built once for all cases; each case below resets the service and the mark.
    set_up_menus();
    for (const auto& c : cases) {
        launch().enabled = c.installed;
        launch().failing = c.failing;
        // The mark starts opposite to the expected result, so a correct mark cannot be left over
        // from an earlier case.
        ASSERT_TRUE(app->state<kestmor::MenuItems>().autostart_item->set_checked(!c.checked));
        launch().calls.clear();
        app->send_menu_event("autostart");
        EXPECT_EQ(launch().calls, c.calls) << c.name;
        EXPECT_EQ(launch().enabled, c.installed_after) << c.name;
        EXPECT_EQ(check_mark(), c.checked) << c.name;
    }
}

TEST_F(MenuEvents, StartAtLoginToggledTwiceReturnsToTheFirstState) {
    for (const bool installed : {false, true}) {
        launch().enabled = installed;
        set_up_menus();
        EXPECT_EQ(check_mark(), installed);
        app->send_menu_event("autostart");
        EXPECT_EQ(launch().enabled, !installed);
        EXPECT_EQ(check_mark(), !installed);
        app->send_menu_event("autostart");
        EXPECT_EQ(launch().enabled, installed);
        EXPECT_EQ(check_mark(), installed);
        // SetUp replaces the app, so the second round starts without the first round's menus and
        // service state.
        SetUp();
    }
}

TEST_F(MenuEvents, StartAtLoginBeforeTheMenuItemsExistOnlySwitches) {
    app->send_menu_event("autostart");
    // With no menu items there is no mark to refresh, so the closing status read does not happen.
    EXPECT_EQ(launch().calls, (Calls{"status", "enable"}));
    EXPECT_TRUE(launch().enabled);
}

TEST_F(MenuEvents, TheUpdateItemsTextChangesFromABackgroundTask) {
    set_up_menus();
    const auto& items = app->state<kestmor::MenuItems>();
    // The stored update item is the tray menu's own entry, so changing it changes the tray.
    EXPECT_EQ(items.update_item, app->tray_icons.at(0).menu->find("update"));
    // The text change runs through on_worker, away from the test thread, and set_text must still
    // succeed there.
    app->on_worker([&] { EXPECT_TRUE(items.update_item->set_text("Update to 1.2.3")); });
    EXPECT_EQ(app->tray_icons.at(0).menu->find("update")->text(), "Update to 1.2.3");
    // The app menu's own update item keeps its text.
    EXPECT_EQ(app->app_menu->find("update")->text(), "Check for updates");
}

} // namespace
