/*
 * Tests the computer window: its settings, its navigation filter, and open_computer_window. That
 * function builds the window on the first request and afterwards unminimizes, shows and focuses
 * the same window. A fake app records the windows it creates and each window's calls; it can make
 * chosen calls or builds fail and can run work on a worker thread. The tests read those records.
 * Bringing back the origin of a capture, and file drags, are checked through the script
 * evaluations they send to the page.
 */
#include "capture/capture_session.h"
#include "computer/computer_navigation.h"
#include "computer/computer_window.h"
#include "support/computer_app.h"
#include "webshell/core/url.h"

#include <gtest/gtest.h>

namespace {

using Calls = std::vector<std::string>;

class ComputerWindow : public testing::Test {
protected:
    // A fresh fake app per test keeps created windows and recorded calls from carrying over.
    void SetUp() override { app = fake::make_computer_app(); }

    // The result is null until a window with this label has been built.
    fake::FakeWindow* computer() { return app->fake_window("computer"); }

    std::unique_ptr<fake::FakeApp> app;
};

TEST_F(ComputerWindow, IsBuiltOnItsPageWithItsSizeAndTakesFileDrops) {
    const auto settings = kestmor::computer_window_settings();
    EXPECT_EQ(settings.label, "computer");
    EXPECT_EQ(settings.page.kind, webshell::WindowPage::Kind::app_page);
    EXPECT_EQ(settings.page.location, "computer.html");
    EXPECT_EQ(settings.title, "Kestmor Computer");
    EXPECT_EQ(settings.inner_size.width, 1120);
    EXPECT_EQ(settings.inner_size.height, 780);
    ASSERT_TRUE(settings.min_inner_size);
    EXPECT_EQ(settings.min_inner_size->width, 720);
    EXPECT_EQ(settings.min_inner_size->height, 480);
    EXPECT_TRUE(settings.visible);
    EXPECT_TRUE(settings.resizable);
    EXPECT_EQ(settings.file_drops, webshell::FileDrops::delivered_to_window);
    ASSERT_TRUE(settings.navigation_handler);
    EXPECT_FALSE(settings.new_window_handler);
}

TEST(ComputerNavigation, StaysOnTheAppsOwnPages) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"app://localhost/computer.html", true},
        {"app://localhost/computer.html#/folder", true},
        // The app's own scheme, whatever the host; the local host name, whatever the scheme and port.
        {"app://elsewhere/x.html", true},
        {"http://app.localhost/computer.html", true},
        {"https://app.localhost:8443/computer.html", true},
        {"ws://app.localhost/", true},
        {"https://kestmor.test/chat", false},
        {"https://example.com/", false},
        {"http://localhost/computer.html", false},
        {"http://app.localhost.example.com/", false},
        {"http://sub.app.localhost/", false},
        {"file:///etc/passwd", false},
        {"data:text/html,<p>x</p>", false},
        {"about:blank", false},
        {"javascript:alert(1)", false},
    };
    for (const auto& [text, allowed] : cases) {
        // Every case must parse, so that a false answer comes from the filter and not from the
        // parser.
        const auto url = webshell::parse_url(text);
        ASSERT_TRUE(url.has_value()) << text;
        EXPECT_EQ(kestmor::computer_navigation_filter(*url), allowed) << text;
    }
}

TEST_F(ComputerWindow, TheFirstRequestBuildsTheWindowAndFocusesIt) {
    kestmor::open_computer_window(*app);
    ASSERT_NE(computer(), nullptr);
    EXPECT_EQ(app->created.back().label, "computer");
    // A newly built window is only focused; it needs no unminimize or show.
    EXPECT_EQ(computer()->calls, (Calls{"focus"}));
    EXPECT_TRUE(computer()->focused);
}

TEST_F(ComputerWindow, LaterRequestsBringTheSameWindowBackInsteadOfBuildingAnother) {
    kestmor::open_computer_window(*app);
    const auto built = app->created.size();
    const auto* first = computer();
    // Closing hides it.
    EXPECT_TRUE(
        app->send_window_event("computer", webshell::WindowEventKind::close_requested).close_prevented());
    EXPECT_FALSE(computer()->visible);
    computer()->calls.clear();
    kestmor::open_computer_window(*app);
    EXPECT_EQ(app->created.size(), built);
    EXPECT_EQ(computer(), first);
    // Bringing the window back takes three steps, always in this order.
    EXPECT_EQ(computer()->calls, (Calls{"unminimize", "show", "focus"}));
    EXPECT_TRUE(computer()->visible);
}

TEST_F(ComputerWindow, EachStepIsTriedWhateverTheOneBeforeAnswered) {
    kestmor::open_computer_window(*app);
    // A failing unminimize and show must not stop the later steps from being tried.
    computer()->failing = {"unminimize", "show"};
    computer()->calls.clear();
    kestmor::open_computer_window(*app);
    EXPECT_EQ(computer()->calls, (Calls{"unminimize", "show", "focus"}));
}

TEST_F(ComputerWindow, AFailedBuildLeavesNoWindowAndTheNextRequestTriesAgain) {
    app->failing_labels = {"computer"};
    kestmor::open_computer_window(*app);
    // A failed build leaves no window behind, so the next request builds again instead of reusing
    // a broken one.
    EXPECT_EQ(computer(), nullptr);
    app->failing_labels.clear();
    kestmor::open_computer_window(*app);
    ASSERT_NE(computer(), nullptr);
    EXPECT_EQ(computer()->calls, (Calls{"focus"}));
}

TEST_F(ComputerWindow, RequestsFromWorkersBuildOneWindowOnTheMainThread) {
    // Four threads on a worker ask at once. One request builds the window and focuses it; each of
    // the other three unminimizes, shows and focuses, giving 1 + 3 × 3 calls, all on the main
    // thread.
    app->on_worker([&] {
        std::vector<std::thread> requests;
        for (int index = 0; index < 4; ++index) {
            requests.emplace_back([&] { kestmor::open_computer_window(*app); });
        }
        for (auto& request : requests) {
            request.join();
        }
    });
    EXPECT_EQ(std::ranges::count(app->created, std::string("computer"), &webshell::WindowSettings::label), 1);
    ASSERT_NE(computer(), nullptr);
    EXPECT_TRUE(computer()->all_calls_on_main_thread);
    EXPECT_EQ(computer()->calls.front(), "focus");
    EXPECT_EQ(computer()->calls.size(), 1u + 3u * 3u);
}

TEST_F(ComputerWindow, TheMenuItemOpensIt) {
    // The menu item with id "computer" opens this window, and the main window must receive no
    // calls.
    app->send_menu_event("computer");
    ASSERT_NE(computer(), nullptr);
    app->send_menu_event("computer");
    EXPECT_EQ(computer()->calls, (Calls{"focus", "unminimize", "show", "focus"}));
    EXPECT_TRUE(app->fake_window("main")->calls.empty());
}

TEST_F(ComputerWindow, ACaptureStartedThereBringsItBackAndHandsItTheShots) {
    kestmor::restore_capture_origin(*app, "computer");
    ASSERT_NE(computer(), nullptr);
    // Bringing back a capture's origin builds or reopens the window like open_computer_window,
    // then asks the page to take its shots.
    EXPECT_EQ(computer()->calls, (Calls{"focus", "eval window.__kmrShots&&window.__kmrShots()"}));
    computer()->calls.clear();
    kestmor::restore_capture_origin(*app, "computer");
    EXPECT_EQ(computer()->calls,
              (Calls{"unminimize", "show", "focus", "eval window.__kmrShots&&window.__kmrShots()"}));
}

TEST_F(ComputerWindow, FileDragsReachOnlyTheComputerWindowsPage) {
    kestmor::open_computer_window(*app);
    computer()->calls.clear();
    // Three paths, so the drag notice must report the count 3.
    const std::vector<std::filesystem::path> paths(3, "/nowhere/at/all");
    for (const char* label : {"main", "quick"}) {
        app->send_window_event(label, webshell::WindowEvent::drag_entered(paths));
        app->send_window_event(label, webshell::WindowEvent(webshell::WindowEventKind::drag_left));
        app->send_window_event(label, webshell::WindowEvent::file_drop(paths));
        // Drags and drops over the main and quick windows cause no calls there.
        EXPECT_TRUE(app->fake_window(label)->calls.empty()) << label;
    }
    app->send_window_event("computer", webshell::WindowEvent::drag_entered(paths));
    app->send_window_event("computer", webshell::WindowEvent(webshell::WindowEventKind::drag_left));
    // Entering reports true with the path count; leaving reports false with 0.
    EXPECT_EQ(computer()->calls, (Calls{"eval window.__kmrDrag&&window.__kmrDrag(true,3)",
                                        "eval window.__kmrDrag&&window.__kmrDrag(false,0)"}));
}

} // namespace
