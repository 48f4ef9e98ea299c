/*
 * Tests the main window helpers against a fake app whose main window records each call. Each test
 * runs once from the main thread and once from a worker, chosen by the parameter, and each call
 * also checks that every window call landed on the main thread. Showing tries unminimize, show and
 * focus in that order, even when earlier steps fail. Toggling hides only a window that is both
 * visible and focused and otherwise shows it. open_in_main navigates first and still brings the
 * window forward when the text is no URL or navigation fails.
 */
#include "lib/windows/main_window.h"
#include "support/app_fixture.h"

#include <gtest/gtest.h>

namespace {

using fake::Caller;
using Calls = std::vector<std::string>;

// The calls that bringing the window forward records, reused as the tail of the expected lists.
const Calls brought_forward = {"unminimize", "show", "focus"};

class MainWindowOps : public testing::TestWithParam<Caller> {
protected:
    void SetUp() override { app = fake::make_program_app(); }

    fake::FakeWindow& main() { return *app->fake_window("main"); }

    template <class Job>
    void call(Job job) {
        // Runs the job from the thread the parameter names; the check after it means a call from a
        // worker must be carried to the main thread.
        fake::call_from(*app, GetParam(), job);
        EXPECT_TRUE(main().all_calls_on_main_thread);
    }

    std::unique_ptr<fake::FakeApp> app;
};

TEST_P(MainWindowOps, ShowTriesEveryStepWhateverTheOneBeforeAnswered) {
    main().failing = {"unminimize", "show"};
    call([&] { kestmor::show_main_window(*app); });
    EXPECT_EQ(main().calls, brought_forward);
}

TEST_P(MainWindowOps, ToggleHidesOnlyAVisibleFocusedWindow) {
    struct Case {
        const char* name;
        bool visible;
        bool focused;
        std::set<std::string> failing;
        Calls calls;
    };
    // A query that fails counts as the answer that leads to showing: an unreadable visibility
    // skips the focus check, and an unreadable focus shows the window.
    const std::vector<Case> cases = {
        {"visible and focused", true, true, {}, {"is_visible", "is_focused", "hide"}},
        {"hidden", false, false, {}, {"is_visible", "unminimize", "show", "focus"}},
        {"visible behind another window",
         true,
         false,
         {},
         {"is_visible", "is_focused", "unminimize", "show", "focus"}},
        {"visibility unknown", true, true, {"is_visible"}, {"is_visible", "unminimize", "show", "focus"}},
        {"focus unknown",
         true,
         true,
         {"is_focused"},
         {"is_visible", "is_focused", "unminimize", "show", "focus"}},
    };
    for (const auto& c : cases) {
        main().calls.clear();
        main().visible = c.visible;
        main().focused = c.focused;
        main().failing = c.failing;
        call([&] { kestmor::toggle_main_window(*app); });
        EXPECT_EQ(main().calls, c.calls) << c.name;
    }
}

TEST_P(MainWindowOps, ToggleTwiceHidesAndBringsBackFocused) {
    main().visible = true;
    main().focused = true;
    call([&] { kestmor::toggle_main_window(*app); });
    EXPECT_FALSE(main().visible);
    call([&] { kestmor::toggle_main_window(*app); });
    EXPECT_TRUE(main().visible);
    EXPECT_TRUE(main().focused);
}

TEST_P(MainWindowOps, OpenInMainNavigatesThenBringsForward) {
    call([&] { kestmor::open_in_main(*app, "https://kestmor.test/chat"); });
    Calls expected = {"navigate https://kestmor.test/chat"};
    expected.insert(expected.end(), brought_forward.begin(), brought_forward.end());
    EXPECT_EQ(main().calls, expected);
}

TEST_P(MainWindowOps, OpenInMainWithATextThatIsNoUrlStillBringsForward) {
    call([&] { kestmor::open_in_main(*app, "not a url"); });
    EXPECT_EQ(main().calls, brought_forward);
}

TEST_P(MainWindowOps, OpenInMainIgnoresAFailedNavigation) {
    main().failing = {"navigate"};
    call([&] { kestmor::open_in_main(*app, "https://kestmor.test/chat"); });
    // The failed navigate is still recorded, followed by the three calls that bring the window
    // forward, four in all.
    EXPECT_EQ(main().calls.size(), 4u);
    EXPECT_TRUE(main().visible);
}

TEST_P(MainWindowOps, WithoutAMainWindowNothingHappens) {
    // make_app gives an app without a main window, unlike make_program_app.
    auto bare = fake::make_app();
    fake::call_from(*bare, GetParam(), [&] {
        kestmor::show_main_window(*bare);
        kestmor::toggle_main_window(*bare);
        kestmor::open_in_main(*bare, "https://kestmor.test/chat");
    });
    EXPECT_EQ(bare->window("main"), nullptr);
}

// Runs each test twice, once per caller, named by caller_name.
INSTANTIATE_TEST_SUITE_P(FromEachThread, MainWindowOps, testing::Values(Caller::main_thread, Caller::worker),
                         fake::caller_name);

} // namespace
