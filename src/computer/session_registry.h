#pragma once

#include "computer/agent_input.h"
#include "computer/event_log.h"
#include "webshell/linux/child_process.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestmor {

// At most this many agents run at once; the restart of a running one does not count as another.
inline constexpr std::size_t max_running_agents = 6;
// A folder's event log keeps this many events: the newest, and those that the page's state is made of.
inline constexpr std::size_t max_logged_events = 3000;

// One project folder's agent: the latest start's process, its input, its flags and the folder's event log,
// which outlives the process until the folder is started, stopped or removed again.
struct Session {
    // The logged events, each as its canonical compact JSON text (keys in byte order).
    EventLog log{max_logged_events};
    // The agent process of the latest start; its output ends belong to that start's reader threads. Its
    // owner would wait for it to end, so a process that may still run leaves the entry only through
    // stop_session, which hands it to the reaper.
    std::optional<webshell::ChildProcess> child;
    // The start that owns the entry; readers of another start change nothing.
    std::uint64_t generation = 0;
    // The agent's standard input; none once closed.
    std::shared_ptr<AgentInput> input;
    bool busy = false;
    bool waiting = false;
};

// Why a start ended without an agent although nothing in it failed.
enum class StartCancel {
    // The folder was stopped or removed while the start was under way.
    folder_stopped,
    // Every session was stopped: the program is ending.
    program_ending,
};

// A start from the moment it is asked for until it has answered. Starts run on a thread of their own, so a
// stop of the folder, or of every session, may come while one waits for the login shell or for node: such a
// stop wins. It kills the start's helper processes through `stop`, and the start registers no agent.
struct PendingStart {
    explicit PendingStart(std::string folder_text) : folder(std::move(folder_text)) {}

    const std::string folder;
    // Asked for (with the registry lock held) when the start is cancelled; the start's waits listen to it.
    std::stop_source stop;
    // Why, once cancelled; guarded by the registry lock.
    std::optional<StartCancel> cancelled;
};

// The process-wide table of sessions by folder text (exact bytes, no normalisation).
struct SessionTable {
    std::unordered_map<std::string, Session> by_folder;
    // The last generation given out: the first start of a run gets 1, and none repeats.
    std::uint64_t generation_counter = 0;
    // How often every session has been stopped (at exit and on Quit).
    std::uint64_t stops_of_all = 0;
    // The starts that have been asked for and have not answered yet, oldest first.
    std::vector<std::shared_ptr<PendingStart>> pending_starts;
    // Events on their way to the page or the desktop after the lock was released (see EventDelivery).
    std::size_t deliveries_in_flight = 0;
};

// The locked registry. Held only for lookups and short changes: never while waiting on a pipe, a child's
// end or the main thread.
class LockedSessions {
public:
    LockedSessions(std::unique_lock<std::mutex> lock, SessionTable& table)
        : m_lock(std::move(lock)), m_table(table) {}
    SessionTable* operator->() const { return &m_table; }
    SessionTable& operator*() const { return m_table; }

private:
    std::unique_lock<std::mutex> m_lock;
    SessionTable& m_table;
};

LockedSessions lock_sessions();

// One event's way to the page and the desktop, which uses the application after the registry lock has been
// released. The end of the program waits until none is under way, so that the application outlives each
// of them; once every session has been stopped for the end, none begins.
class EventDelivery {
public:
    EventDelivery() = default;
    EventDelivery(EventDelivery&& other) noexcept : m_begun(std::exchange(other.m_begun, false)) {}
    EventDelivery& operator=(EventDelivery&& other) noexcept {
        if (this != &other) {
            end();
            m_begun = std::exchange(other.m_begun, false);
        }
        return *this;
    }
    EventDelivery(const EventDelivery&) = delete;
    EventDelivery& operator=(const EventDelivery&) = delete;
    ~EventDelivery() { end(); }

private:
    void end() noexcept;
    friend std::optional<EventDelivery> begin_event_delivery(SessionTable& table);
    explicit EventDelivery(bool begun) : m_begun(begun) {}
    bool m_begun = false;
};

// Caller holds the lock. None once the program is ending.
std::optional<EventDelivery> begin_event_delivery(SessionTable& table);

// Whether the session's process runs; notes the exit status of one that has ended. A failed query counts
// as not running. Caller holds the lock.
bool child_running(Session& session);

// Takes the lock itself.
std::size_t count_running_sessions();

// Closes the session's input, clears its flags and kills its process with its whole process group at once
// (SIGKILL, no grace period), also when the process itself has ended and left others running.
// The killed process is reaped away from the caller's thread, so that the caller, which holds the lock,
// never waits on it. Caller holds the lock.
void stop_session(Session& session);

// Notes a start of the folder as it is asked for. Takes the lock itself.
std::shared_ptr<PendingStart> begin_start(std::string folder);

// Forgets a start once it has answered; the last thing a start does. Takes the lock itself.
void end_start(const std::shared_ptr<PendingStart>& start);

// Cancels every pending start of the folder, because it is being stopped or removed. Caller holds the lock.
void cancel_starts_of(SessionTable& table, const std::string& folder);

// Why the start has been cancelled, if it has. Takes the lock itself.
std::optional<StartCancel> start_cancelled(const PendingStart& start);

// How long stop_all_sessions waits for the starts under way to answer and the killed processes to be reaped.
inline constexpr std::chrono::seconds stop_all_reap_limit{2};

// Stops every session, keeping the entries with their logs and generations, and cancels every pending start.
// Then waits (at most stop_all_reap_limit) until no event is on its way to the page any more, every start
// has answered and every killed process has been reaped, so that neither an agent nor a start's thread
// outlives the program. Called at exit and on Quit, on the UI thread: the wait is bounded, killed processes
// end at once, and a cancelled start answers as soon as its helper process is gone.
void stop_all_sessions();

// Registers the start's new agent for its folder and answers its generation; a previous agent of the
// folder is stopped and the folder's log emptied. When the start has been cancelled, the new agent is
// stopped instead and the answer says why. Takes the lock itself.
std::expected<std::uint64_t, StartCancel>
register_session(const PendingStart& start, webshell::ChildProcess child, std::shared_ptr<AgentInput> input);

} // namespace kestmor
