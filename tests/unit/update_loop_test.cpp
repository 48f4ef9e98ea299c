#include "update/update_loop.h"

#include <chrono>
#include <deque>
#include <gtest/gtest.h>

namespace {

using std::chrono::seconds;

// A clock that moves only when the test moves it, and a scheduler that runs what it holds on that clock.
struct FakeTime {
    seconds now{0};
    std::deque<std::pair<seconds, std::function<void()>>> due;

    kestmor::ScheduleAfter scheduler() {
        return [this](std::chrono::steady_clock::duration delay, std::function<void()> then) {
            due.emplace_back(now + std::chrono::duration_cast<seconds>(delay), std::move(then));
        };
    }
    // Moves the clock to the next job and runs it.
    void run_next() {
        ASSERT_FALSE(due.empty());
        auto [at, job] = std::move(due.front());
        due.pop_front();
        now = at;
        job();
    }
};

TEST(UpdateLoop, FirstCheckAfterTwentySecondsThenAnHourAfterEachCheckEnded) {
    FakeTime time;
    std::vector<seconds> started;
    const std::vector<seconds> durations = {seconds(95), seconds(0), seconds(3000)};
    kestmor::update_loop(time.scheduler(), [&] {
        started.push_back(time.now);
        time.now += durations[started.size() - 1];
    });

    // Nothing runs until the first wait is over.
    EXPECT_TRUE(started.empty());
    ASSERT_EQ(time.due.size(), 1u);
    EXPECT_EQ(time.due.front().first, seconds(20));

    time.run_next();
    time.run_next();
    time.run_next();
    // 20; then 20 + 95 + 3600; then that + 0 + 3600.
    EXPECT_EQ(started, (std::vector<seconds>{seconds(20), seconds(3715), seconds(7315)}));
    // The loop goes on: the fourth check waits an hour after the long third one ended.
    ASSERT_EQ(time.due.size(), 1u);
    EXPECT_EQ(time.due.front().first, seconds(7315 + 3000 + 3600));
}

} // namespace
