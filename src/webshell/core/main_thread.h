#pragma once

#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace webshell {

// Carries calls to the thread that runs the toolkit's event loop. A call made on that thread runs inline; a
// call from any other thread is posted to it and the caller waits for the answer. Never hold a program lock
// while calling in here from another thread: the main thread may need that lock before it gets to the call.
class MainThread {
public:
    // Queues one job for the main thread; answers false when the loop takes no more work. Supplied by the
    // backend (an idle source of the loop); it may be called from any thread.
    using PostFunction = std::function<bool(std::function<void()>)>;

    // Must be constructed on the main thread.
    explicit MainThread(PostFunction post);
    ~MainThread();
    MainThread(const MainThread&) = delete;
    MainThread& operator=(const MainThread&) = delete;

    bool is_current() const { return std::this_thread::get_id() == m_main_thread_id; }

    // Runs `job` on the main thread and answers what it answered. Fails when the loop has ended (or ends
    // before the job's turn) instead of leaving the caller waiting for ever; a job that throws answers the
    // exception's text as its error, wherever it ran.
    template <class T>
    std::expected<T, std::string> call(std::function<std::expected<T, std::string>()> job) {
        if (is_current()) {
            return answer_of(job);
        }
        auto pending = std::make_shared<Pending<T>>();
        auto future = pending->promise.get_future();
        const bool posted =
            post([pending, job = std::move(job)]() mutable { pending->complete(answer_of(job)); },
                 [pending] { pending->complete(std::unexpected(ended_error())); });
        if (!posted) {
            return std::unexpected(ended_error());
        }
        return future.get();
    }

    // Runs `job` on the main thread without waiting for it (inline when already there).
    void post_detached(std::function<void()> job);

    // Queues `job` for a later turn of the main loop, also when called there: for work that must not run
    // inside the toolkit callback that asks for it.
    void post_later(std::function<void()> job);

    // Called by the backend when its loop has ended: every job still queued is answered with an error, and
    // later calls fail at once.
    void shut_down();

private:
    static std::string ended_error() { return "the main loop has ended"; }

    template <class T>
    static std::expected<T, std::string> answer_of(std::function<std::expected<T, std::string>()>& job) {
        try {
            return job();
        } catch (...) {
            return std::unexpected(failed_error());
        }
    }
    // The text of the exception being handled, as a job's error.
    static std::string failed_error();

    template <class T>
    struct Pending {
        std::promise<std::expected<T, std::string>> promise;
        std::once_flag done;
        void complete(std::expected<T, std::string> answer) {
            std::call_once(done, [&] { promise.set_value(std::move(answer)); });
        }
    };

    // Posts `run`; `abandon` answers the waiting caller when the loop ends before `run` had its turn.
    bool post(std::function<void()> run, std::function<void()> abandon);

    struct Job;
    PostFunction m_post;
    std::thread::id m_main_thread_id;
    std::mutex m_mutex;
    bool m_shut_down = false;
    std::vector<std::shared_ptr<Job>> m_queued;
};

} // namespace webshell
