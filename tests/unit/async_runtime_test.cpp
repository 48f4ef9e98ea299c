#include "webshell/core/async_runtime.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>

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
