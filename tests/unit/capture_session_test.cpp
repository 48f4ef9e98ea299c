#include "capture/capture_frame.h"
#include "capture/capture_session.h"
#include "shared/app_state.h"
#include "support/invoke_call.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

using fake::invoke;
using fake::rejected;
using fake::resolved;
using nlohmann::json;
using Display = fake::FakeScreenCapture::Display;

// Two monitors side by side: a plain one and, to its right, one at scale 2. Physical positions are points
// times the monitor's own scale, as on a desktop with mixed scales.
const webshell::Monitor left_monitor{"left", {0, 0}, {1920, 1080}, 1};
const webshell::Monitor right_monitor{"right", {3840, 0}, {2880, 1800}, 2};
const Display left_display{1, 0, 0, 1920, 1080, 1920, 1080};
const Display right_display{2, 1920, 0, 1440, 900, 2880, 1800};

const std::string shot_a = "data:image/png;base64,QQ==";

class CaptureSession : public testing::Test {
protected:
    void SetUp() override {
        app = fake::make_command_app();
        app->monitor_list = {left_monitor, right_monitor};
        app->primary_index = 0;
        app->cursor = webshell::CursorPosition{4000, 300};
        screen().set_displays({left_display, right_display});
        // The capture window appears with the first capture; the command fixture made one for the pages.
        app->fake_window("capture")->current_url = "app://localhost/capture.html";
    }

    void TearDown() override { kestmor::lock_capture_frame()->reset(); }

    fake::FakeScreenCapture& screen() { return app->fake_screen_capture(); }
    fake::FakeWindow& window(const char* label) { return *app->fake_window(label); }
    kestmor::AppState state() {
        auto locked = app->state<kestmor::SharedAppState>().lock();
        return *locked;
    }
    std::optional<std::pair<std::uint32_t, std::uint32_t>> frame_size() {
        const auto frame = kestmor::lock_capture_frame();
        if (!*frame) {
            return std::nullopt;
        }
        return std::pair{(*frame)->width, (*frame)->height};
    }
    void set_shots(std::vector<std::string> session, std::vector<std::string> ready) {
        auto locked = app->state<kestmor::SharedAppState>().lock();
        locked->session_shots = std::move(session);
        locked->ready_shots = std::move(ready);
    }
    static bool called(const fake::FakeWindow& window, const std::string& call) {
        return std::ranges::find(window.calls, call) != window.calls.end();
    }
    // Pumps the main loop until `done` holds, or fails after a few seconds.
    template <class Done>
    void pump_until(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "gave up waiting";
            app->pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::unique_ptr<fake::FakeApp> app;
};

TEST_F(CaptureSession, BeginFreezesTheMonitorUnderThePointerAndCoversIt) {
    window("quick").visible = true;
    window("capture").calls.clear();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(resolved(*invoke(*app, "quick", "capture_begin")), nullptr);
    EXPECT_GE(std::chrono::steady_clock::now() - started, kestmor::capture_hide_delay);

    EXPECT_FALSE(window("quick").visible);
    // The right monitor's centre, in points: (3840 + 2880 / 2) / 2 and (0 + 1800 / 2) / 2.
    EXPECT_EQ(screen().points_asked(), (std::vector<std::pair<double, double>>{{2640, 450}}));
    EXPECT_EQ(screen().grabbed(), std::vector<webshell::DisplayId>{2});
    EXPECT_EQ(frame_size(), (std::pair<std::uint32_t, std::uint32_t>{2880, 1800}));
    EXPECT_EQ(window("capture").calls,
              (std::vector<std::string>{"set_background_picture 2880x1800", "set_position 3840,0",
                                        "set_size 2880x1800", "show", "focus"}));
    const auto after = state();
    EXPECT_TRUE(after.capture_busy);
    EXPECT_EQ(after.capture_origin, "quick");
}

// A desktop portal's grab can wait many seconds for the compositor or the user.
TEST_F(CaptureSession, AGrabThatWaitsHoldsNoPoolThread) {
    screen().set_during_grab([this] {
        auto arrived = std::make_shared<std::atomic<int>>(0);
        auto both = std::make_shared<std::promise<void>>();
        auto meet = [arrived, both] {
            if (++*arrived == 2) {
                both->set_value();
            }
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (*arrived < 2 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        app->runtime().spawn(meet);
        app->runtime().after(std::chrono::milliseconds(1), meet);
        // Bounded only so that a fault fails instead of hanging the suite.
        EXPECT_EQ(both->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    });
    EXPECT_EQ(resolved(*invoke(*app, "quick", "capture_begin")), nullptr);
    EXPECT_EQ(screen().grabbed(), std::vector<webshell::DisplayId>{2});
}

TEST_F(CaptureSession, TheCaptureWindowIsBuiltWhenThereIsNone) {
    app->forget_window_for_test("capture");
    EXPECT_EQ(resolved(*invoke(*app, "quick", "capture_begin")), nullptr);
    ASSERT_FALSE(app->created.empty());
    const auto& settings = app->created.back();
    EXPECT_EQ(settings.label, "capture");
    EXPECT_EQ(settings.page.location, "capture.html");
    EXPECT_EQ(settings.title, "Kestmor");
    EXPECT_FALSE(settings.visible);
    EXPECT_FALSE(settings.resizable);
    EXPECT_FALSE(settings.decorations);
    EXPECT_TRUE(settings.always_on_top);
    EXPECT_EQ(settings.placement, webshell::WindowPlacement::exact);
}

TEST_F(CaptureSession, EscapeInTheCaptureWindowEndsItWithoutAPicture) {
    app->forget_window_for_test("capture");
    ASSERT_EQ(resolved(*invoke(*app, "quick", "capture_begin")), nullptr);
    set_shots({shot_a}, {"old"});
    const auto escape = app->created.back().escape_handler;
    ASSERT_TRUE(escape) << "the window answers Escape itself, before its page can";
    escape();
    pump_until([&] { return !state().capture_busy; });
    EXPECT_EQ(state().ready_shots, std::vector<std::string>{"old"});
    EXPECT_EQ(frame_size(), std::nullopt);
    pump_until([&] { return window("quick").visible; });
    EXPECT_TRUE(called(window("capture"), "close"));
}

TEST_F(CaptureSession, ASecondBeginWhileOneRunsStartsNothing) {
    ASSERT_EQ(resolved(*invoke(*app, "quick", "capture_begin")), nullptr);
    window("computer").visible = true;
    const auto record = invoke(*app, "computer", "capture_begin");
    EXPECT_EQ(resolved(*record), nullptr);
    EXPECT_TRUE(window("computer").visible);
    EXPECT_EQ(screen().grabbed().size(), 1u);
    EXPECT_EQ(state().capture_origin, "quick");
}

TEST_F(CaptureSession, DoneHandsTheShotsToTheOriginAndCancelDropsThem) {
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "done" : "cancel");
        ASSERT_EQ(resolved(*invoke(*app, "quick", "capture_begin")), nullptr);
        set_shots({shot_a, "b"}, {"old"});
        window("capture").calls.clear();
        window("quick").calls.clear();

        EXPECT_EQ(resolved(*invoke(*app, "capture", keep ? "capture_done" : "capture_cancel")), nullptr);
        const auto after = state();
        EXPECT_FALSE(after.capture_busy);
        EXPECT_TRUE(after.session_shots.empty());
        const std::vector<std::string> kept{"old", shot_a, "b"};
        const std::vector<std::string> untouched{"old"};
        EXPECT_EQ(after.ready_shots, keep ? kept : untouched);
        EXPECT_EQ(frame_size(), std::nullopt);
        EXPECT_TRUE(called(window("capture"), "close"));
        // The quick window comes back and its page is told so, which makes it take the shots.
        EXPECT_TRUE(window("quick").visible);
        EXPECT_TRUE(called(window("quick"), "eval window.__quickShown && window.__quickShown()"));

        const auto taken = resolved(*invoke(*app, "quick", "capture_take"));
        EXPECT_EQ(taken, keep ? json(kept) : json(untouched));
        EXPECT_TRUE(state().ready_shots.empty());
    }
}

TEST_F(CaptureSession, AKeptCaptureLeavesTheNewestEightReadyShots) {
    ASSERT_EQ(resolved(*invoke(*app, "quick", "capture_begin")), nullptr);
    set_shots({"n1", "n2", "n3", "n4", "n5"}, {"o1", "o2", "o3", "o4", "o5"});
    ASSERT_EQ(resolved(*invoke(*app, "capture", "capture_done")), nullptr);
    EXPECT_EQ(state().ready_shots,
              (std::vector<std::string>{"o3", "o4", "o5", "n1", "n2", "n3", "n4", "n5"}));
}

TEST_F(CaptureSession, ShotsOfTheComputerWindowWaitForIt) {
    ASSERT_EQ(resolved(*invoke(*app, "computer", "capture_begin")), nullptr);
    EXPECT_FALSE(window("computer").visible);
    set_shots({shot_a}, {});
    ASSERT_EQ(resolved(*invoke(*app, "capture", "capture_done")), nullptr);

    EXPECT_TRUE(window("computer").visible);
    EXPECT_TRUE(called(window("computer"), "eval window.__kmrShots&&window.__kmrShots()"));
    EXPECT_EQ(resolved(*invoke(*app, "quick", "capture_take")), json::array());
    EXPECT_EQ(state().ready_shots, std::vector<std::string>{shot_a});
    EXPECT_EQ(resolved(*invoke(*app, "computer", "capture_take")), json{shot_a});
}

TEST_F(CaptureSession, RefusedCallersChangeNothing) {
    ASSERT_EQ(resolved(*invoke(*app, "quick", "capture_begin")), nullptr);
    set_shots({shot_a}, {"ready"});
    for (const char* label : {"quick", "main", "computer"}) {
        EXPECT_EQ(resolved(*invoke(*app, label, "capture_done")), nullptr) << label;
        EXPECT_EQ(resolved(*invoke(*app, label, "capture_cancel")), nullptr) << label;
    }
    EXPECT_EQ(resolved(*invoke(*app, "capture", "capture_take")), json::array());
    EXPECT_EQ(resolved(*invoke(*app, "main", "capture_take")), json::array());
    EXPECT_EQ(rejected(*invoke(*app, "main", "capture_begin")), "not allowed");
    // A window with the right label on a page that is not ours is refused too.
    window("capture").current_url = "https://elsewhere.test/capture.html";
    EXPECT_EQ(resolved(*invoke(*app, "capture", "capture_done")), nullptr);

    const auto after = state();
    EXPECT_TRUE(after.capture_busy);
    EXPECT_EQ(after.session_shots, std::vector<std::string>{shot_a});
    EXPECT_EQ(after.ready_shots, std::vector<std::string>{"ready"});
    EXPECT_NE(frame_size(), std::nullopt);
}

TEST_F(CaptureSession, AFailedStartSaysWhyAndBringsTheOriginBack) {
    struct Case {
        const char* name;
        std::function<void(fake::FakeApp&)> arrange;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no pointer", [](fake::FakeApp& a) { a.cursor.reset(); }, "no pointer"},
        {"pointer on no monitor, no primary",
         [](fake::FakeApp& a) {
             a.cursor = webshell::CursorPosition{-50, -50};
             a.primary_index.reset();
         },
         "no monitor"},
        {"no active display", [](fake::FakeApp& a) { a.fake_screen_capture().set_displays({}); },
         "no monitor"},
        {"display list unreadable",
         [](fake::FakeApp& a) {
             a.fake_screen_capture().set_failing({"display_at_point", "active_displays"});
         },
         "active_displays failed"},
        {"grab refused", [](fake::FakeApp& a) { a.fake_screen_capture().set_failing({"grab"}); },
         "grab failed"},
        {"no capture service", [](fake::FakeApp& a) { a.drop_screen_capture(); },
         "screen capture is not available on this desktop"},
        {"window not built",
         [](fake::FakeApp& a) {
             a.forget_window_for_test("capture");
             a.failing_labels.insert("capture");
         },
         "cannot create window `capture`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_shots({"stale"}, {"ready"});
        c.arrange(*app);
        window("quick").calls.clear();

        EXPECT_EQ(rejected(*invoke(*app, "quick", "capture_begin")), c.error);
        const auto after = state();
        EXPECT_FALSE(after.capture_busy);
        EXPECT_EQ(after.capture_origin, "quick");
        EXPECT_TRUE(after.session_shots.empty());
        EXPECT_EQ(after.ready_shots, std::vector<std::string>{"ready"});
        EXPECT_EQ(frame_size(), std::nullopt);
        EXPECT_TRUE(window("quick").visible);
        EXPECT_TRUE(called(window("quick"), "eval window.__quickShown && window.__quickShown()"));
        TearDown();
    }
}

TEST_F(CaptureSession, ThePrimaryMonitorAndTheFirstActiveDisplayStandIn) {
    // The pointer is on no monitor: the primary (left) one is taken. Its centre (960, 540) finds no display
    // either, so the first active display is grabbed.
    app->cursor = webshell::CursorPosition{-5, 10};
    screen().set_failing({"display_at_point"});
    ASSERT_EQ(resolved(*invoke(*app, "quick", "capture_begin")), nullptr);
    EXPECT_EQ(screen().points_asked(), (std::vector<std::pair<double, double>>{{960, 540}}));
    EXPECT_EQ(screen().grabbed(), std::vector<webshell::DisplayId>{1});
    EXPECT_TRUE(called(window("capture"), "set_position 0,0"));
    EXPECT_TRUE(called(window("capture"), "set_size 1920x1080"));
}

TEST_F(CaptureSession, TheMenuItemCapturesForTheQuickWindow) {
    window("computer").visible = true;
    kestmor::capture_from_menu(*app);
    pump_until([&] { return called(window("capture"), "focus"); });
    const auto after = state();
    EXPECT_TRUE(after.capture_busy);
    EXPECT_EQ(after.capture_origin, "quick");
    EXPECT_TRUE(window("computer").visible);
    ASSERT_EQ(resolved(*invoke(*app, "capture", "capture_cancel")), nullptr);
    EXPECT_TRUE(window("quick").visible);
}

} // namespace
