#include "computer/session_registry.h"

#include "computer/process_reaper.h"
#include "webshell/core/diagnostics.h"
#include "webshell/core/never_destroyed.h"

#include <condition_variable>

namespace kestmor {
namespace {

struct Registry {
    std::mutex mutex;
    SessionTable table;
    // Told when the last event delivery ends.
    std::condition_variable deliveries_done;
};

Registry& registry() {
    // Never destroyed: detached reader threads may still look up their session while the program ends.
    static webshell::NeverDestroyed<Registry> instance;
    return instance.get();
}

} // namespace

LockedSessions lock_sessions() {
    auto& shared = registry();
    return LockedSessions(std::unique_lock(shared.mutex), shared.table);
}

void EventDelivery::end() noexcept {
    if (!std::exchange(m_begun, false)) {
        return;
    }
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    if (--shared.table.deliveries_in_flight == 0) {
        shared.deliveries_done.notify_all();
    }
}

std::optional<EventDelivery> begin_event_delivery(SessionTable& table) {
    if (table.stops_of_all != 0) {
        return std::nullopt;
    }
    ++table.deliveries_in_flight;
    return EventDelivery(true);
}

bool child_running(Session& session) {
    if (!session.child) {
        return false;
    }
    const auto ended = session.child->try_wait();
    if (!ended) {
        webshell::report("cannot ask about agent process " + std::to_string(session.child->id()) + ": " +
                         ended.error());
        return false;
    }
    return !*ended;
}

std::size_t count_running_sessions() {
    auto sessions = lock_sessions();
    std::size_t running = 0;
    for (auto& [folder, session] : sessions->by_folder) {
        running += child_running(session) ? 1 : 0;
    }
    return running;
}

void stop_session(Session& session) {
    if (session.input) {
        session.input->close();
        session.input.reset();
    }
    session.busy = false;
    session.waiting = false;
    if (!session.child) {
        return;
    }
    auto child = std::move(*session.child);
    session.child.reset();
    kill_and_reap_in_background(std::move(child));
}

void stop_all_sessions() {
    const auto deadline = std::chrono::steady_clock::now() + stop_all_reap_limit;
    {
        auto& shared = registry();
        std::unique_lock lock(shared.mutex);
        ++shared.table.stops_of_all;
        for (auto& [folder, session] : shared.table.by_folder) {
            stop_session(session);
        }
        // No delivery waits on the main thread, which is this one, so the wait is short.
        if (!shared.deliveries_done.wait_until(lock, deadline,
                                               [&] { return shared.table.deliveries_in_flight == 0; })) {
            webshell::report("agent events were still on their way to the page as the program ended");
        }
    }
    if (!wait_until_all_reaped(deadline)) {
        webshell::report("agent processes were still not gone " +
                         std::to_string(stop_all_reap_limit.count()) + " s after they were killed");
    }
}

std::optional<std::uint64_t> register_session(const std::string& folder, webshell::ChildProcess child,
                                              std::shared_ptr<AgentInput> input,
                                              std::uint64_t stops_of_all_seen) {
    auto sessions = lock_sessions();
    if (sessions->stops_of_all != stops_of_all_seen) {
        if (input) {
            input->close();
        }
        kill_and_reap_in_background(std::move(child));
        return std::nullopt;
    }
    const auto generation = ++sessions->generation_counter;
    auto& session = sessions->by_folder[folder];
    stop_session(session);
    session.generation = generation;
    session.log.clear();
    session.child.emplace(std::move(child));
    session.input = std::move(input);
    return generation;
}

} // namespace kestmor
