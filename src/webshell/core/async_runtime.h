#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

namespace webshell {

// A cancellable timer started by AsyncRuntime::after. Dropping the handle does not cancel it.
class TimerHandle {
public:
    TimerHandle() = default;
    // Stops the timer if it has not fired yet; its callback then never runs.
    void cancel();

private:
    friend class AsyncRuntime;
    struct State;
    explicit TimerHandle(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

// The program's background work: a small pool of threads running short tasks and steady timers, and a
// thread of its own for each task that waits long (the network, unpacking, flushing the disk, a child
// process), so that no timer or short task ever waits behind such work. Tasks must not throw; an exception
// that escapes a task is caught and reported on standard error, so that no thread dies of it.
class AsyncRuntime {
public:
    explicit AsyncRuntime(std::size_t threads = 2);
    ~AsyncRuntime();
    AsyncRuntime(const AsyncRuntime&) = delete;
    AsyncRuntime& operator=(const AsyncRuntime&) = delete;

    // Runs `task` on a pool thread as soon as one is free. For short work only: a task that may wait long
    // goes to spawn_blocking.
    void spawn(std::function<void()> task);

    // Runs `task` at once on a thread of its own, for work that may wait long. The task watches
    // stop_token and gives up soon once the stop is requested: stop() waits for it. Once stopping, a task
    // that has not started is dropped.
    void spawn_blocking(std::function<void()> task);

    // Runs `task` on a pool thread once `delay` has passed on the steady clock.
    TimerHandle after(std::chrono::steady_clock::duration delay, std::function<void()> task);

    // Tells the running tasks that the program is ending, without waiting for them: a task that may take
    // long (a download) watches `stop_token` and gives up its work. Idempotent.
    void request_stop();
    std::stop_token stop_token() const;
    bool stopping() const;

    // Requests the stop, stops accepting work, drops what has not started and waits for the running tasks,
    // the blocking ones included. Idempotent.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace webshell
