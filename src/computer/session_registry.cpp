/*
 * One process-wide table of sessions, guarded by one mutex that lock_sessions hands out with the
 * table. Besides the sessions, it counts the event deliveries in flight and keeps the pending
 * starts, each with a condition variable told when it drains. A start is noted by begin_start,
 * checked through start_cancelled, turned into a session by register_session and forgotten by
 * end_start. stop_all_sessions raises stops_of_all, which keeps new deliveries from beginning,
 * cancels the starts, stops the sessions and then waits for the deliveries, the starts and the
 * reaper.
 */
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
    // Told when the last event delivery ends, and when the last pending start has answered.
    std::condition_variable deliveries_done;
    std::condition_variable starts_done;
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
    // The exchange makes end act once: a moved-from or already ended delivery leaves the count
    // alone, so a move assignment followed by the destructor cannot count down twice.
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
    // stops_of_all is only ever raised, so after the first stop of everything no delivery begins
    // for the rest of the run.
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
    // A failed query counts as not running, so count_running_sessions may count fewer agents than
    // there are.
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
    // The entry gives up its child before the kill, so it never holds a process that is already
    // being reaped.
    auto child = std::move(*session.child);
    session.child.reset();
    kill_and_reap_in_background(std::move(child));
}

std::shared_ptr<PendingStart> begin_start(std::string folder) {
    auto start = std::make_shared<PendingStart>(std::move(folder));
    lock_sessions()->pending_starts.push_back(start);
    return start;
}

void end_start(const std::shared_ptr<PendingStart>& start) {
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    // Erased by pointer identity; a start that is not in the list changes nothing, though the
    // notify still comes when the list is empty.
    std::erase(shared.table.pending_starts, start);
    if (shared.table.pending_starts.empty()) {
        shared.starts_done.notify_all();
    }
}

namespace {

void cancel(PendingStart& start, StartCancel why) {
    // The first reason stays: a folder stop followed by the program's end still answers
    // folder_stopped.
    if (!start.cancelled) {
        start.cancelled = why;
    }
    // Kills the helper process that the start waits for, if any, in this thread.
    start.stop.request_stop();
}

} // namespace

void cancel_starts_of(SessionTable& table, const std::string& folder) {
    for (const auto& start : table.pending_starts) {
        if (start->folder == folder) {
            cancel(*start, StartCancel::folder_stopped);
        }
    }
}

std::optional<StartCancel> start_cancelled(const PendingStart& start) {
    // The lock is taken only because cancelled is guarded by it.
    const auto sessions = lock_sessions();
    return start.cancelled;
}

void stop_all_sessions() {
    // One deadline for all three waits, so the whole stop takes about stop_all_reap_limit at most,
    // not three times that.
    const auto deadline = std::chrono::steady_clock::now() + stop_all_reap_limit;
    {
        auto& shared = registry();
        std::unique_lock lock(shared.mutex);
        // Raised before the waits, so no delivery can begin while they run.
        ++shared.table.stops_of_all;
        for (const auto& start : shared.table.pending_starts) {
            cancel(*start, StartCancel::program_ending);
        }
        for (auto& [folder, session] : shared.table.by_folder) {
            stop_session(session);
        }
        // No delivery waits on the main thread, which is this one, so the wait is short.
        if (!shared.deliveries_done.wait_until(lock, deadline,
                                               [&] { return shared.table.deliveries_in_flight == 0; })) {
            webshell::report("agent events were still on their way to the page as the program ended");
        }
        // A start uses the application until it answers; a cancelled one answers as soon as its helper
        // process is gone, and never waits on the main thread.
        if (!shared.starts_done.wait_until(lock, deadline,
                                           [&] { return shared.table.pending_starts.empty(); })) {
            webshell::report("an agent's start was still under way as the program ended");
        }
    }
    if (!wait_until_all_reaped(deadline)) {
        webshell::report("agent processes were still not gone " +
                         std::to_string(stop_all_reap_limit.count()) + " s after they were killed");
    }
}

std::expected<std::uint64_t, StartCancel>
register_session(const PendingStart& start, webshell::ChildProcess child, std::shared_ptr<AgentInput> input) {
    auto sessions = lock_sessions();
    // The check and the registration happen under the same lock as cancel, so either the start
    // sees the cancel here, or the cancel comes later and a stop finds the session.
    if (start.cancelled) {
        if (input) {
            input->close();
        }
        kill_and_reap_in_background(std::move(child));
        return std::unexpected(*start.cancelled);
    }
    // The first start of a run gets 1 and a restart of the same folder 2; readers still holding 1
    // then change nothing.
    const auto generation = ++sessions->generation_counter;
    auto& session = sessions->by_folder[start.folder];
    stop_session(session);
    session.generation = generation;
    session.log.clear();
    session.child.emplace(std::move(child));
    session.input = std::move(input);
    return generation;
}

} // namespace kestmor
