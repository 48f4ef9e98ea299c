/*
 * Tests webshell::MainThread against QueueLoop, a queue that the test thread drains by hand, so
 * the thread that builds the loop acts as the main thread. call runs its job inline there. From a
 * worker it posts the job and blocks until run_pending executes it, then returns the job's value,
 * error or exception text. post_detached runs inline or queues, and post_later always queues.
 * shut_down, or a loop that refuses work, makes a waiting worker fail instead of hanging.
 */
#include "webshell/core/main_thread.h"

#include <deque>
#include <future>
#include <gtest/gtest.h>

namespace {

// A main thread whose loop is a queue that the test thread runs by hand.
class QueueLoop {
public:
    // The poster handed to MainThread answers false once accepting is cleared. Otherwise it
    // appends the job under the mutex, so workers can post while the test thread drains the queue.
    QueueLoop()
        : main_thread([this](std::function<void()> job) {
              std::lock_guard lock(m_mutex);
              if (!accepting) {
                  return false;
              }
              m_jobs.push_back(std::move(job));
              return true;
          }) {}

    // Takes one job at a time and runs it outside the lock, so a job that posts more work does not
    // deadlock. Jobs queued meanwhile run in the same pass, which ends only when the queue is
    // empty.
    void run_pending() {
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard lock(m_mutex);
                if (m_jobs.empty()) {
                    return;
                }
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::size_t queued() {
        std::lock_guard lock(m_mutex);
        return m_jobs.size();
    }

    // Set by tests before any worker posts; the poster reads it under the mutex.
    bool accepting = true;
    // The poster uses m_mutex and m_jobs, which are constructed after this member, so MainThread
    // must not post from its own constructor.
    webshell::MainThread main_thread;

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_jobs;
};

// The job used to learn which thread a call ran on.
std::expected<std::thread::id, std::string> where_am_i() {
    return std::this_thread::get_id();
}

TEST(MainThread, RunsInlineOnTheMainThread) {
    QueueLoop loop;
    const auto answer = loop.main_thread.call<std::thread::id>(where_am_i);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, std::this_thread::get_id());
    EXPECT_EQ(loop.queued(), 0u);
}

TEST(MainThread, CarriesAWorkersCallToTheMainThreadAndReturnsItsAnswer) {
    QueueLoop loop;
    auto worker =
        std::async(std::launch::async, [&] { return loop.main_thread.call<std::thread::id>(where_am_i); });
    // The test thread acts as the loop, draining queued jobs every millisecond until the worker's
    // call returns; without this the worker would keep waiting.
    while (worker.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        loop.run_pending();
    }
    const auto answer = worker.get();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, std::this_thread::get_id());
}

TEST(MainThread, PassesErrorsBackToTheWorker) {
    QueueLoop loop;
    auto worker = std::async(std::launch::async, [&] {
        return loop.main_thread.call<int>(
            []() -> std::expected<int, std::string> { return std::unexpected("nope"); });
    });
    while (worker.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        loop.run_pending();
    }
    EXPECT_EQ(worker.get(), std::unexpected(std::string("nope")));
}

TEST(MainThread, AJobThatThrowsAnswersItsCallerWithTheError) {
    QueueLoop loop;
    const auto throwing = []() -> std::expected<int, std::string> { throw std::runtime_error("broken"); };
    // From a worker: before, the promise was never kept and the worker waited for ever.
    auto worker = std::async(std::launch::async, [&] { return loop.main_thread.call<int>(throwing); });
    // A ten-second limit keeps the test from hanging if the worker is never answered; the
    // assertion below then reports it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (worker.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
        loop.run_pending();
    }
    ASSERT_EQ(worker.wait_for(std::chrono::seconds(0)), std::future_status::ready)
        << "the worker still waits for a job that threw";
    const auto answer = worker.get();
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().find("broken"), std::string::npos) << answer.error();
    // Inline on the main thread it is the same answer, not an exception.
    const auto inline_answer = loop.main_thread.call<int>(throwing);
    ASSERT_FALSE(inline_answer);
    EXPECT_NE(inline_answer.error().find("broken"), std::string::npos) << inline_answer.error();
}

TEST(MainThread, ADetachedJobThatThrowsIsReportedAndLaterJobsStillRun) {
    QueueLoop loop;
    bool later_ran = false;
    // get waits until the worker has queued both jobs, so neither runs before run_pending.
    std::async(std::launch::async, [&] {
        loop.main_thread.post_detached([] { throw std::runtime_error("detached failure"); });
        loop.main_thread.post_detached([&] { later_ran = true; });
    }).get();
    // The thrown exception must end up on stderr and not escape run_pending, so the second job
    // still runs in the same pass.
    testing::internal::CaptureStderr();
    loop.run_pending();
    const auto said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("detached failure"), std::string::npos) << said;
    EXPECT_TRUE(later_ran);
}

TEST(MainThread, AWaitingWorkerIsReleasedWhenTheLoopEnds) {
    QueueLoop loop;
    bool ran = false;
    auto worker = std::async(std::launch::async, [&] {
        return loop.main_thread.call<int>([&]() -> std::expected<int, std::string> {
            ran = true;
            return 1;
        });
    });
    // Waits until the worker's job is queued, so shut_down finds a caller already blocked in call.
    while (loop.queued() == 0) {
        std::this_thread::yield();
    }
    // shut_down answers the blocked worker with an error instead of a value.
    loop.main_thread.shut_down();
    EXPECT_FALSE(worker.get().has_value());
    // The job that missed its turn never runs afterwards.
    loop.run_pending();
    EXPECT_FALSE(ran);
}

TEST(MainThread, AWorkerCallFailsAtOnceWhenTheLoopTakesNoMoreWork) {
    QueueLoop loop;
    // With the poster refusing, the worker's call fails at once rather than waiting for a run that
    // never comes.
    loop.accepting = false;
    auto answer =
        std::async(std::launch::async, [&] { return loop.main_thread.call<std::thread::id>(where_am_i); });
    EXPECT_FALSE(answer.get().has_value());
}

TEST(MainThread, DetachedJobsRunInlineOrLaterOnTheMainThread) {
    QueueLoop loop;
    std::vector<std::thread::id> ran_on;
    // Posted on the main thread, the job runs before post_detached returns.
    loop.main_thread.post_detached([&] { ran_on.push_back(std::this_thread::get_id()); });
    EXPECT_EQ(ran_on.size(), 1u);
    std::async(std::launch::async, [&] {
        loop.main_thread.post_detached([&] { ran_on.push_back(std::this_thread::get_id()); });
    }).get();
    // From a worker the job is only queued, and it runs later on the test thread.
    EXPECT_EQ(ran_on.size(), 1u);
    loop.run_pending();
    ASSERT_EQ(ran_on.size(), 2u);
    EXPECT_EQ(ran_on[1], std::this_thread::get_id());
}

TEST(MainThread, AJobPostedForLaterWaitsForTheLoopEvenOnTheMainThread) {
    QueueLoop loop;
    std::vector<int> order;
    // Even on the main thread post_later only queues, so 1 is pushed before 2.
    loop.main_thread.post_later([&] { order.push_back(2); });
    order.push_back(1);
    EXPECT_EQ(order, std::vector<int>{1});
    loop.run_pending();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

} // namespace
