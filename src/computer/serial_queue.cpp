/*
 * Jobs go into a deque in a State that the queue and its thread share through a shared_ptr, under
 * one mutex and one condition variable. The first post starts the detached thread, which takes
 * jobs from the front and drops the lock while each runs. wait_until_idle waits on the same
 * condition variable until the deque is empty and no job runs. The thread keeps its own copy of
 * the State pointer, so the State lives on after the queue is gone.
 */
#include "computer/serial_queue.h"

#include "webshell/core/diagnostics.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace kestmor {

struct SerialQueue::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> jobs;
    bool has_thread = false;
    // Covers the time after a job has left the deque and is still running; without it,
    // wait_until_idle would answer true as soon as the last job was taken.
    bool running_job = false;
};

SerialQueue::SerialQueue() : m_state(std::make_shared<State>()) {}

std::expected<void, std::string> SerialQueue::post(Job job) {
    std::lock_guard lock(m_state->mutex);
    if (!m_state->has_thread) {
        try {
            // has_thread is set only once the thread has started, so after a failure the next post
            // tries again.
            std::thread([state = m_state] { run_jobs(state); }).detach();
        } catch (const std::system_error& error) {
            return std::unexpected(std::string("cannot start a thread: ") + error.what());
        }
        m_state->has_thread = true;
    }
    m_state->jobs.push_back(std::move(job));
    m_state->changed.notify_all();
    return {};
}

bool SerialQueue::wait_until_idle(Clock::time_point deadline) {
    std::unique_lock lock(m_state->mutex);
    return m_state->changed.wait_until(lock, deadline,
                                       [&] { return m_state->jobs.empty() && !m_state->running_job; });
}

void SerialQueue::run_jobs(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->changed.wait(lock, [&] { return !state->jobs.empty(); });
        auto job = std::move(state->jobs.front());
        state->jobs.pop_front();
        state->running_job = true;
        // Released while the job runs, so that post and wait_until_idle are not held up by it.
        lock.unlock();
        try {
            job();
        } catch (...) {
            webshell::report("a background job failed: " + webshell::current_exception_text());
        }
        // What the job owned goes before the queue counts as idle again.
        job = nullptr;
        lock.lock();
        state->running_job = false;
        state->changed.notify_all();
    }
}

} // namespace kestmor
