#include "lib/windows/window_events.h"
#include "support/app_fixture.h"

#include <gtest/gtest.h>

namespace {

using webshell::WindowEventKind;

class WindowEvents : public testing::Test {
protected:
    void SetUp() override {
        webshell::AppParts parts;
        parts.state = std::make_unique<webshell::StateRegistry>();
        parts.state->emplace<kestmor::SharedAppState>();
        parts.on_window_event = kestmor::handle_window_event;
        app = fake::make_app(std::move(parts));
        for (const char* label : {"main", "quick", "capture", "computer"}) {
            webshell::WindowSettings settings;
            settings.label = label;
            app->add_window(settings).visible = true;
        }
    }

    void set_capture_busy(bool busy) { app->state<kestmor::SharedAppState>().lock()->capture_busy = busy; }

    std::unique_ptr<fake::FakeApp> app;
};

TEST_F(WindowEvents, CloseHidesEveryWindowButTheCaptureWindow) {
    for (const char* label : {"main", "quick", "computer"}) {
        const auto event = app->send_window_event(label, WindowEventKind::close_requested);
        EXPECT_TRUE(event.close_prevented()) << label;
        EXPECT_FALSE(app->fake_window(label)->visible) << label;
    }
    const auto event = app->send_window_event("capture", WindowEventKind::close_requested);
    EXPECT_FALSE(event.close_prevented());
    EXPECT_TRUE(app->fake_window("capture")->calls.empty());
}

TEST_F(WindowEvents, AFailedHideStillKeepsTheWindowOpen) {
    app->fake_window("main")->failing.insert("hide");
    const auto event = app->send_window_event("main", WindowEventKind::close_requested);
    EXPECT_TRUE(event.close_prevented());
}

TEST_F(WindowEvents, QuickWindowHidesOnFocusLossUnlessACaptureRuns) {
    set_capture_busy(true);
    app->send_window_event("quick", WindowEventKind::focus_lost);
    EXPECT_TRUE(app->fake_window("quick")->visible);

    // Once the capture has ended, the next focus loss hides it.
    set_capture_busy(false);
    app->send_window_event("quick", WindowEventKind::focus_lost);
    EXPECT_FALSE(app->fake_window("quick")->visible);
}

TEST_F(WindowEvents, OtherWindowsAndEventsAreLeftAlone) {
    for (const char* label : {"main", "computer", "capture"}) {
        app->send_window_event(label, WindowEventKind::focus_lost);
    }
    for (auto kind : {WindowEventKind::focus_gained, WindowEventKind::moved, WindowEventKind::resized,
                      WindowEventKind::destroyed}) {
        app->send_window_event("quick", kind);
    }
    for (const char* label : {"main", "quick", "capture", "computer"}) {
        EXPECT_TRUE(app->fake_window(label)->calls.empty()) << label;
    }
}

} // namespace
