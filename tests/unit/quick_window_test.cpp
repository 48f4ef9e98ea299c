/*
 * Tests show_quick_window and hide_quick_window against a fake app with two side-by-side monitors.
 * Each test runs once from the main thread and once from a worker, and every window call must
 * happen on the main thread. show_quick_window moves the window onto the monitor under the
 * pointer, then shows it, focuses it and runs the page's __quickShown hook. The size query is left
 * out of the compared calls, so the expectations list only the actions.
 */
#include "lib/quick/quick_window.h"
#include "support/app_fixture.h"

#include <gtest/gtest.h>

namespace {

using fake::Caller;

const webshell::Monitor primary{.name = "primary", .position = {0, 0}, .size = {1920, 1080}};
const webshell::Monitor second{.name = "second", .position = {1920, 0}, .size = {2560, 1440}};

class QuickWindow : public testing::TestWithParam<Caller> {
protected:
    void SetUp() override {
        app = fake::make_program_app();
        app->monitor_list = {primary, second};
    }

    fake::FakeWindow& quick() { return *app->fake_window("quick"); }

    void show() {
        // call_from runs the call from the thread the parameter names. The check after it applies
        // to worker calls too, so show_quick_window has to carry out its window work on the main
        // thread.
        fake::call_from(*app, GetParam(), [&] { kestmor::show_quick_window(*app); });
        EXPECT_TRUE(quick().all_calls_on_main_thread);
    }

    std::vector<std::string> calls_except_queries() {
        std::vector<std::string> calls;
        for (const auto& call : quick().calls) {
            if (call != "outer_size") {
                calls.push_back(call);
            }
        }
        return calls;
    }

    std::unique_ptr<fake::FakeApp> app;
};

const std::string shown_hook = "eval window.__quickShown && window.__quickShown()";

TEST_P(QuickWindow, IsPlacedOnTheMonitorUnderThePointer) {
    struct Case {
        const char* name;
        webshell::CursorPosition cursor;
        webshell::PhysicalSize size;
        std::string position;
    };
    // Positions centre across the monitor under the pointer and sit a quarter of its height down:
    // 620 = (1920 - 680) / 2 and 270 = 1080 / 4. An odd width gives (1920 - 681) / 2 = 619, and a
    // too-wide window gives (1920 - 2001) / 2 = -40, truncated toward zero.
    const std::vector<Case> cases = {
        {"second monitor", {2500, 700}, {680, 156}, "set_position 2860,360"},
        {"primary monitor", {10, 10}, {680, 156}, "set_position 620,270"},
        {"odd widths truncate toward zero", {10, 10}, {681, 156}, "set_position 619,270"},
        {"window wider than the monitor", {10, 10}, {2001, 156}, "set_position -40,270"},
    };
    for (const auto& c : cases) {
        quick().calls.clear();
        app->cursor = c.cursor;
        quick().size = c.size;
        show();
        EXPECT_EQ(calls_except_queries(), (std::vector<std::string>{c.position, "show", "focus", shown_hook}))
            << c.name;
    }
}

TEST_P(QuickWindow, TakesItsCreatedWidthWhenItsSizeCannotBeRead) {
    app->cursor = {2500, 700};
    // With outer_size failing, the expected 2860 is the position for a 680-wide window, the width
    // the window is created with.
    quick().failing = {"outer_size"};
    show();
    EXPECT_EQ(calls_except_queries(),
              (std::vector<std::string>{"set_position 2860,360", "show", "focus", shown_hook}));
}

TEST_P(QuickWindow, IsShownWhereItStandsWithoutPointerOrMonitor) {
    // No pointer position, then a pointer outside every monitor.
    for (const std::optional<webshell::CursorPosition>& cursor :
         {std::optional<webshell::CursorPosition>(), std::optional<webshell::CursorPosition>({-50, -50})}) {
        quick().calls.clear();
        app->cursor = cursor;
        show();
        // With no monitor to place it on, set_position is skipped, but the window is still shown,
        // focused and told through the hook.
        EXPECT_EQ(calls_except_queries(), (std::vector<std::string>{"show", "focus", shown_hook}));
    }
}

TEST_P(QuickWindow, EveryStepIsTriedWhateverTheOneBeforeAnswered) {
    app->cursor = {10, 10};
    // Failures of set_position, show and focus do not stop the sequence, and the hook still runs
    // last.
    quick().failing = {"set_position", "show", "focus"};
    show();
    EXPECT_EQ(calls_except_queries(),
              (std::vector<std::string>{"set_position 620,270", "show", "focus", shown_hook}));
}

TEST_P(QuickWindow, HideHidesOnlyTheQuickWindow) {
    quick().visible = true;
    fake::call_from(*app, GetParam(), [&] { kestmor::hide_quick_window(*app); });
    EXPECT_FALSE(quick().visible);
    EXPECT_EQ(quick().calls, std::vector<std::string>{"hide"});
    EXPECT_TRUE(app->fake_window("main")->calls.empty());
}

TEST_P(QuickWindow, WithoutAQuickWindowNothingHappens) {
    // An app without a quick window: both calls return without creating one.
    auto bare = fake::make_app();
    bare->cursor = {10, 10};
    fake::call_from(*bare, GetParam(), [&] {
        kestmor::show_quick_window(*bare);
        kestmor::hide_quick_window(*bare);
    });
    EXPECT_EQ(bare->window("quick"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(FromEachThread, QuickWindow, testing::Values(Caller::main_thread, Caller::worker),
                         fake::caller_name);

} // namespace
