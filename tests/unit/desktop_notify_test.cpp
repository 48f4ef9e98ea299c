/*
 * Tests of the desktop notification call, driven against a fake app with a fake main window and a
 * fake notifier. Each request goes through kestmor::desktop_notify with an explicit time point,
 * start plus an offset, so rate limiting is tested without waiting on the clock. Shown
 * notifications are read back from the fake notifier's list. The time of the last request that
 * took a turn is read from the shared app state; that mark decides whether the next request comes
 * too soon.
 */
#include "lib/notifications/desktop_notify.h"
#include "support/command_app.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class DesktopNotify : public testing::Test {
protected:
    // The looping tests call this again, so each case gets a new app with an empty notifier and no
    // mark, while start keeps its one time point.
    void SetUp() override {
        app = fake::make_command_app();
        // The user is elsewhere: the main window is visible but another program has the focus.
        main().visible = true;
        main().focused = false;
    }

    fake::FakeWindow& main() { return *app->fake_window("main"); }
    const std::vector<webshell::Notification>& shown() { return app->fake_notifier()->shown; }
    // Empty until a request has taken a turn; the state lock is held only while the field is
    // copied out.
    std::optional<Clock::time_point> last_notify() {
        return app->state<kestmor::SharedAppState>().lock()->last_notify;
    }

    // The time passed on is start plus at, so calls at 0s and 3s are exactly three seconds apart
    // whatever the real clock does.
    void notify_at(Clock::duration at, std::string title = "t", std::string body = "b",
                   std::string_view window = "main") {
        kestmor::desktop_notify(*app, *app->window(window), std::move(title), std::move(body), start + at);
    }

    // Set once at construction and untouched by SetUp, so the offsets of every looped case count
    // from the same point.
    const Clock::time_point start = Clock::now();
    std::unique_ptr<fake::FakeApp> app;
};

TEST_F(DesktopNotify, PassesAtMostOneInAnyThreeWholeSeconds) {
    struct Case {
        std::vector<Clock::duration> requests;
        std::size_t shown;
    };
    // Traced for the second case: 0s passes and sets the mark, 1s is one whole second after it and
    // is dropped, 3500ms is three whole seconds after it and passes, giving 2.
    const std::vector<Case> cases = {
        {{0s}, 1},             // the first request after start is shown
        {{0s, 1s, 3500ms}, 2}, // the second is dropped
        {{0s, 2990ms}, 1},     // 2.99 seconds count as 2
        {{0s, 3s}, 2},
        {{0s, 1s, 2s, 3s, 4s, 6s}, 3}, // dropped requests do not move the mark: 0, 3 and 6 pass
    };
    for (const auto& c : cases) {
        SetUp();
        for (const auto at : c.requests) {
            notify_at(at);
        }
        EXPECT_EQ(shown().size(), c.shown) << testing::PrintToString(c.requests.size());
    }
}

TEST_F(DesktopNotify, NothingWhileTheUserLooksAtTheMainWindow) {
    main().focused = true;
    notify_at(0s);
    EXPECT_TRUE(shown().empty());
    EXPECT_FALSE(last_notify()) << "a request dropped for attention does not move the mark";

    // The user switches to another program: shown at once, since none was shown before.
    main().focused = false;
    notify_at(1s);
    EXPECT_EQ(shown().size(), 1u);
}

TEST_F(DesktopNotify, AHiddenOrUnreadableWindowCountsAsNotLookedAt) {
    struct Case {
        const char* name;
        bool visible;
        bool focused;
        std::set<std::string> failing;
    };
    const std::vector<Case> cases = {
        {"hidden or minimized", false, true, {}},
        {"visibility unknown", true, true, {"is_visible"}},
        {"focus unknown", true, true, {"is_focused"}},
    };
    for (const auto& c : cases) {
        SetUp();
        main().visible = c.visible;
        main().focused = c.focused;
        // failing names the fake window's queries that fail; a query that fails counts as the user
        // not looking, so the request passes.
        main().failing = c.failing;
        notify_at(0s);
        EXPECT_EQ(shown().size(), 1u) << c.name;
    }
}

TEST_F(DesktopNotify, CutsTitleAndBodyByCharacters) {
    const std::string four_bytes = "\xf0\x9f\x98\x80";
    std::string body;
    for (int index = 0; index < 300; ++index) {
        body += four_bytes;
    }
    // The body is 300 copies of a four-byte sequence and comes back as 960 bytes, that is 240
    // whole copies, so the cut never splits a sequence; the 100-character title is cut to 80.
    notify_at(0s, std::string(100, 'T'), body);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].title, std::string(80, 'T'));
    EXPECT_EQ(shown()[0].body.size(), 960u);

    // Offsets ten seconds apart keep each request clear of the three-second limit.
    notify_at(10s, "", "");
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[1].title, "");
    EXPECT_EQ(shown()[1].body, "");

    // Exactly 80 and 240 are kept whole, so both limits are inclusive.
    notify_at(20s, std::string(80, 'x'), std::string(240, 'y'));
    EXPECT_EQ(shown()[2].title.size(), 80u);
    EXPECT_EQ(shown()[2].body.size(), 240u);
}

TEST_F(DesktopNotify, OnlyTheServicePageInTheMainWindowMayAsk) {
    notify_at(0s, "t", "b", "quick");
    notify_at(0s, "t", "b", "computer");
    main().current_url = "app://localhost/index.html";
    // Requests from the quick and computer windows, and from the main window once it leaves the
    // page it starts on, are all refused without taking a turn.
    notify_at(0s);
    EXPECT_TRUE(shown().empty());
    EXPECT_FALSE(last_notify());
}

TEST_F(DesktopNotify, AFailingNotificationServiceStillTakesTheTurn) {
    app->fake_notifier()->failing = true;
    notify_at(0s);
    // The turn is taken at the request's own time even though nothing was shown.
    EXPECT_EQ(last_notify(), start);
    app->fake_notifier()->failing = false;
    // One second after the failed turn is too soon; three seconds after it passes.
    notify_at(1s);
    EXPECT_TRUE(shown().empty());
    notify_at(3s);
    EXPECT_EQ(shown().size(), 1u);
}

} // namespace
