#include "webshell/core/async_runtime.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(AsyncRuntime, RunsTasksOffTheCallingThread) {
    webshell::AsyncRuntime runtime;
    std::promise<std::thread::id> ran_on;
    runtime.spawn([&] { ran_on.set_value(std::this_thread::get_id()); });
    EXPECT_NE(ran_on.get_future().get(), std::this_thread::get_id());
}

TEST(AsyncRuntime, ACancelledTimerNeverFires) {
    webshell::AsyncRuntime runtime(1);
    std::atomic<bool> cancelled_fired = false;
    auto cancelled = runtime.after(std::chrono::milliseconds(5), [&] { cancelled_fired = true; });
    cancelled.cancel();
    std::promise<void> later;
    runtime.after(std::chrono::milliseconds(30), [&] { later.set_value(); });
    later.get_future().get();
    EXPECT_FALSE(cancelled_fired);
}

TEST(AsyncRuntime, ATaskThatThrowsIsReportedAndLeavesThePoolWorking) {
    webshell::AsyncRuntime runtime(1);
    testing::internal::CaptureStderr();
    runtime.spawn([] { throw std::runtime_error("boom"); });
    std::promise<void> next;
    runtime.spawn([&] { next.set_value(); });
    next.get_future().get();
    const auto said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("boom"), std::string::npos) << said;
}

// A task that watches the token ends when stop() asks, instead of holding up its wait; a stop that is only
// requested waits for nothing and leaves the pool working.
TEST(AsyncRuntime, StopTellsRunningTasksBeforeWaitingForThem) {
    webshell::AsyncRuntime runtime(1);
    std::promise<void> started;
    std::atomic<bool> saw_stop = false;
    runtime.spawn([&] {
        const auto token = runtime.stop_token();
        started.set_value();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!token.stop_requested() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        saw_stop = token.stop_requested();
    });
    started.get_future().wait();
    EXPECT_FALSE(runtime.stopping());
    runtime.stop();
    EXPECT_TRUE(saw_stop);
    EXPECT_TRUE(runtime.stopping());

    webshell::AsyncRuntime requested(1);
    requested.request_stop();
    std::promise<bool> ran;
    requested.spawn([&] { ran.set_value(requested.stop_token().stop_requested()); });
    EXPECT_TRUE(ran.get_future().get());
}

// Work that waits long runs on threads of its own: with more such tasks stalled than the pool has threads, a
// timer and a short task still run, and the stalled tasks are released only once they have.
TEST(AsyncRuntime, TimersAndTasksDoNotWaitBehindBlockingWork) {
    webshell::AsyncRuntime runtime(2);
    std::promise<void> release;
    const auto released = release.get_future().share();
    std::atomic<int> stalled = 0;
    for (int index = 0; index < 4; ++index) {
        runtime.spawn_blocking([&, released] {
            ++stalled;
            released.wait();
        });
    }
    std::promise<void> timer_ran;
    std::promise<void> task_ran;
    runtime.after(std::chrono::milliseconds(1), [&] { timer_ran.set_value(); });
    runtime.spawn([&] { task_ran.set_value(); });
    // Bounded only so that a fault fails instead of hanging the suite.
    EXPECT_EQ(timer_ran.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(task_ran.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    release.set_value();
    runtime.stop();
    EXPECT_EQ(stalled, 4);
}

// stop() tells blocking tasks and waits for them; once stopped, nothing new starts.
TEST(AsyncRuntime, StopWaitsForBlockingTasksAndStartsNoMore) {
    webshell::AsyncRuntime runtime(1);
    std::promise<void> started;
    std::atomic<bool> ended = false;
    runtime.spawn_blocking([&] {
        started.set_value();
        while (!runtime.stopping()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ended = true;
    });
    started.get_future().wait();
    runtime.stop();
    EXPECT_TRUE(ended);
    std::atomic<bool> late = false;
    runtime.spawn_blocking([&] { late = true; });
    runtime.stop();
    EXPECT_FALSE(late);
}

TEST(AsyncRuntime, StopDropsTimersThatHaveNotFired) {
    std::atomic<bool> fired = false;
    {
        webshell::AsyncRuntime runtime(1);
        runtime.after(std::chrono::hours(1), [&] { fired = true; });
        runtime.stop();
    }
    EXPECT_FALSE(fired);
}

} // namespace
