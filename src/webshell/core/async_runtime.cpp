/*
 * Runs background work on an asio io_context: a fixed pool of threads runs the context for posted
 * tasks and timer callbacks, while each blocking task gets a std::thread of its own, kept in a
 * list. Every task runs through run_guarded, so an exception is reported instead of ending its
 * thread. Stopping first signals one stop_source that tasks can watch. Then, once only, it
 * releases the work guard, stops the context, joins the pool and finally joins the blocking
 * threads.
 */
#include "webshell/core/async_runtime.h"

#include "webshell/core/diagnostics.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <mutex>
#include <optional>

namespace webshell {
namespace {

void run_guarded(const std::function<void()>& task) {
    try {
        task();
    } catch (...) {
        // A task reports its own failures; one that throws anyway must not take its pool thread with it.
        report("a background task failed: " + current_exception_text());
    }
}

} // namespace

// Shared by the handle and the pending wait: the mutex orders cancel against the callback's check
// of cancelled, so a cancel that takes the lock first keeps the task from running even if the wait
// has already completed.
struct TimerHandle::State {
    explicit State(asio::io_context& context) : timer(context) {}
    std::mutex mutex;
    asio::steady_timer timer;
    bool cancelled = false;
};

void TimerHandle::cancel() {
    if (!m_state) {
        return;
    }
    std::lock_guard lock(m_state->mutex);
    m_state->cancelled = true;
    m_state->timer.cancel();
}

struct AsyncRuntime::Impl {
    asio::io_context context;
    // Keeps the pool's run() from returning while the queue is empty; reset at stop.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::vector<std::thread> threads;
    std::stop_source ending;
    std::once_flag stopped;

    // The threads of blocking tasks; those that have ended are joined as new ones start, the rest at stop.
    std::mutex blocking_mutex;
    bool blocking_closed = false;
    struct BlockingThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<BlockingThread> blocking;

    // Called with blocking_mutex held; it joins only threads that have already set their done
    // flag, so it waits at most for a thread that is just returning, and erases their entries.
    void join_ended_blocking_threads() {
        std::erase_if(blocking, [](BlockingThread& entry) {
            if (!entry.done->load()) {
                return false;
            }
            entry.thread.join();
            return true;
        });
    }
};

AsyncRuntime::AsyncRuntime(std::size_t threads) : m_impl(std::make_unique<Impl>()) {
    m_impl->work.emplace(m_impl->context.get_executor());
    // A count of zero still gets one thread, so posted tasks always have a thread to run on.
    for (std::size_t index = 0; index < std::max<std::size_t>(threads, 1); ++index) {
        m_impl->threads.emplace_back([context = &m_impl->context] { context->run(); });
    }
}

AsyncRuntime::~AsyncRuntime() {
    stop();
}

void AsyncRuntime::spawn(std::function<void()> task) {
    asio::post(m_impl->context, [task = std::move(task)] { run_guarded(task); });
}

void AsyncRuntime::spawn_blocking(std::function<void()> task) {
    std::lock_guard lock(m_impl->blocking_mutex);
    // Once stop has closed the list, the task is dropped without running.
    if (m_impl->blocking_closed) {
        return;
    }
    m_impl->join_ended_blocking_threads();
    auto done = std::make_shared<std::atomic<bool>>(false);
    // done is set after the task returns, so the finished thread is joined by a later
    // spawn_blocking or by stop.
    m_impl->blocking.push_back({std::thread([task = std::move(task), done] {
                                    run_guarded(task);
                                    done->store(true);
                                }),
                                done});
}

TimerHandle AsyncRuntime::after(std::chrono::steady_clock::duration delay, std::function<void()> task) {
    auto state = std::make_shared<TimerHandle::State>(m_impl->context);
    {
        std::lock_guard lock(state->mutex);
        state->timer.expires_after(delay);
        // The callback holds the state, so the timer lives on after the handle is dropped; a
        // cancel completes the wait with an error, and either that or the flag ends it without
        // running the task.
        state->timer.async_wait([state, task = std::move(task)](const std::error_code& error) {
            {
                std::lock_guard lock(state->mutex);
                if (error || state->cancelled) {
                    return;
                }
            }
            run_guarded(task);
        });
    }
    return TimerHandle(state);
}

void AsyncRuntime::request_stop() {
    m_impl->ending.request_stop();
}

std::stop_token AsyncRuntime::stop_token() const {
    return m_impl->ending.get_token();
}

bool AsyncRuntime::stopping() const {
    return m_impl->ending.stop_requested();
}

void AsyncRuntime::stop() {
    // Before the wait below: a task that watches the token ends instead of holding the wait up.
    request_stop();
    std::call_once(m_impl->stopped, [this] {
        m_impl->work.reset();
        // Stopping the context drops tasks and timers that have not started, so the joins wait
        // only for work already running.
        m_impl->context.stop();
        for (auto& thread : m_impl->threads) {
            if (thread.joinable()) {
                thread.join();
            }
        }
        // No task of the pool is left to start another blocking one.
        std::vector<Impl::BlockingThread> blocking;
        {
            std::lock_guard lock(m_impl->blocking_mutex);
            m_impl->blocking_closed = true;
            blocking.swap(m_impl->blocking);
        }
        for (auto& entry : blocking) {
            entry.thread.join();
        }
    });
}

} // namespace webshell
