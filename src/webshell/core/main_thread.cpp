#include "webshell/core/main_thread.h"

#include "webshell/core/diagnostics.h"

#include <algorithm>
#include <atomic>

namespace webshell {

struct MainThread::Job {
    std::function<void()> run;
    std::function<void()> abandon;
    std::atomic<bool> claimed{false};

    // Either the loop runs the job or shut_down abandons it, never both.
    bool claim() { return !claimed.exchange(true); }
};

std::string MainThread::failed_error() {
    return "the main-thread job failed: " + current_exception_text();
}

MainThread::MainThread(PostFunction post)
    : m_post(std::move(post)), m_main_thread_id(std::this_thread::get_id()) {}

MainThread::~MainThread() {
    shut_down();
}

bool MainThread::post(std::function<void()> run, std::function<void()> abandon) {
    auto job = std::make_shared<Job>();
    job->run = std::move(run);
    job->abandon = std::move(abandon);
    {
        std::lock_guard lock(m_mutex);
        if (m_shut_down) {
            return false;
        }
        std::erase_if(m_queued, [](const std::shared_ptr<Job>& queued) { return queued->claimed.load(); });
        m_queued.push_back(job);
    }
    // The list keeps every job that has not had its turn, so that shut_down can answer its caller even when
    // the loop dropped the job without running it.
    return m_post([job] {
        if (job->claim()) {
            job->run();
        }
    });
}

void MainThread::post_detached(std::function<void()> job) {
    if (is_current()) {
        job();
        return;
    }
    post_later(std::move(job));
}

void MainThread::post_later(std::function<void()> job) {
    // Nobody waits for a detached job, so a failure of it is only ever seen on standard error.
    post(
        [job = std::move(job)] {
            try {
                job();
            } catch (...) {
                report("a main-thread job failed: " + current_exception_text());
            }
        },
        [] {});
}

void MainThread::shut_down() {
    std::vector<std::shared_ptr<Job>> queued;
    {
        std::lock_guard lock(m_mutex);
        m_shut_down = true;
        queued.swap(m_queued);
    }
    for (const auto& job : queued) {
        if (job->claim()) {
            job->abandon();
        }
    }
}

} // namespace webshell
