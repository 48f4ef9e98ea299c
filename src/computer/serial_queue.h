#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace kestmor {

// One thread of our own that runs jobs one after the other, in the order they came, for work that must
// neither run on the UI thread nor hold up the async runtime's few threads for long. The thread starts with
// the first job and is never joined: it holds what it works on itself, so a queue may go away at the end of
// the program while a job still runs, and no exit waits for it. Jobs must not throw; one that does is
// reported on standard error and the next job runs.
class SerialQueue {
public:
    using Job = std::move_only_function<void()>;
    using Clock = std::chrono::steady_clock;

    SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Queues `job`. Fails with the system's text when the thread cannot be started; the job is then dropped
    // in the caller's thread.
    std::expected<void, std::string> post(Job job);

    // Waits until every job posted so far has run, or the deadline passes; answers whether they all had.
    bool wait_until_idle(Clock::time_point deadline);

private:
    struct State;
    static void run_jobs(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
};

} // namespace kestmor
