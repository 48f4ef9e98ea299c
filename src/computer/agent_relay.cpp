#include "computer/agent_relay.h"

#include "computer/agent_output_lines.h"
#include "computer/computer_page_events.h"
#include "computer/event_notification.h"
#include "computer/session_registry.h"
#include "computer/stderr_tail.h"
#include "webshell/core/diagnostics.h"
#include "webshell/core/json_text.h"
#include "webshell/core/percent_encoding.h"

#include <chrono>
#include <poll.h>

// glibc 2.36 declares the pidfd functions without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

namespace kestmor {
namespace {

using Clock = std::chrono::steady_clock;

// How long the end of an agent's output waits for the agent's end and for the last of its standard error.
// A process closes its streams a moment before it counts as ended; without this wait an agent that exits
// with a status would often be reported as still running.
constexpr std::chrono::milliseconds end_grace{200};

std::string_view event_type(const nlohmann::json& event) {
    if (!event.is_object()) {
        return {};
    }
    const auto found = event.find("type");
    if (found == event.end() || !found->is_string()) {
        return {};
    }
    return found->get_ref<const std::string&>();
}

void apply_event_flags(Session& session, std::string_view type) {
    if (type == "ask" || type == "approval" || type == "vault.needed") {
        session.waiting = true;
    } else if (type == "answered") {
        session.waiting = false;
    } else if (type == "shell.start" || type == "turn.started") {
        session.busy = true;
    } else if (type == "shell.end" || type == "turn.completed" || type == "exit") {
        session.busy = false;
        session.waiting = false;
    }
}

bool is_logged(std::string_view type) {
    return type != "delta" && type != "files";
}

// The session of this start, or none when the folder has none or another start owns it. Caller holds the
// lock.
Session* session_of_start(SessionTable& table, const std::string& folder, std::uint64_t generation) {
    const auto found = table.by_folder.find(folder);
    if (found == table.by_folder.end() || found->second.generation != generation) {
        return nullptr;
    }
    return &found->second;
}

// The exit status of the session's process when it has ended normally.
std::optional<int> exit_code(Session& session) {
    if (!session.child) {
        return std::nullopt;
    }
    const auto ended = session.child->try_wait();
    if (!ended || !*ended) {
        return std::nullopt;
    }
    return (*ended)->code;
}

// What the end of this start's output finds: the exit status, if known, and, for a process that has not
// ended yet, a descriptor to wait for its end on.
struct EndOfStart {
    std::optional<int> code;
    webshell::FileDescriptor still_running;
};

// Closes the input of this start's session and asks for its process's status, without waiting.
EndOfStart close_start(const std::string& folder, std::uint64_t generation, bool wait_possible) {
    auto sessions = lock_sessions();
    Session* session = session_of_start(*sessions, folder, generation);
    if (!session) {
        return {};
    }
    if (session->input) {
        session->input->close();
        session->input.reset();
    }
    EndOfStart end{exit_code(*session), {}};
    if (!end.code && wait_possible && session->child && !session->child->exit()) {
        // The process is not collected while the lock is held, so its id still names it here.
        end.still_running.reset(::pidfd_open(session->child->id(), 0));
    }
    return end;
}

// The exit status after a brief wait for the process's end, asked afresh of this start's session.
std::optional<int> code_after_wait(const std::string& folder, std::uint64_t generation,
                                   const webshell::FileDescriptor& process, Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd wait{process.get(), POLLIN, 0};
    if (::poll(&wait, 1, int(std::max<std::chrono::milliseconds::rep>(left.count(), 0))) <= 0) {
        return std::nullopt;
    }
    auto sessions = lock_sessions();
    Session* session = session_of_start(*sessions, folder, generation);
    return session ? exit_code(*session) : std::nullopt;
}

} // namespace

void handle_cli_event(webshell::App& app, const std::string& folder, std::uint64_t generation,
                      nlohmann::json event) {
    const std::string_view type = event_type(event);
    std::string text;
    webshell::append_compact_json(event, text);
    std::optional<EventDelivery> delivery;
    {
        auto sessions = lock_sessions();
        Session* session = session_of_start(*sessions, folder, generation);
        if (!session) {
            return;
        }
        apply_event_flags(*session, type);
        if (is_logged(type)) {
            session->log.push_back(text);
            while (session->log.size() > max_logged_events) {
                session->log.pop_front();
            }
        }
        delivery = begin_event_delivery(*sessions);
    }
    if (!delivery) {
        // The program is ending: the application may be gone before the page could take the event.
        return;
    }
    send_to_computer_page(app, text, folder, type == "delta" ? PageEvent::streamed_text : PageEvent::other);
    notify_about_event(app, event, type, folder);
}

void read_cli_stdout(webshell::App& app, std::string folder, std::uint64_t generation,
                     std::shared_ptr<StderrTail> tail, webshell::FileDescriptor output) {
    AgentOutputLines lines(output.get());
    bool end_of_file = false;
    for (;;) {
        const auto line = lines.next();
        if (!line) {
            end_of_file = line.error() == OutputEnd::end_of_file;
            break;
        }
        // Bytes that are not UTF-8 end the relay of this start: the agent no longer keeps its contract.
        if (!webshell::is_well_formed_utf8(*line)) {
            break;
        }
        auto event = webshell::parse_json(*line);
        if (!event || !event->is_object()) {
            continue;
        }
        try {
            handle_cli_event(app, folder, generation, std::move(*event));
        } catch (...) {
            webshell::report("an agent event was not handled: " + webshell::current_exception_text());
        }
    }
    output.reset();

    // Only an output that ended because the agent closed it is worth a wait for the agent's end.
    const auto deadline = Clock::now() + end_grace;
    auto end = close_start(folder, generation, end_of_file);
    if (end.still_running.is_open()) {
        end.code = code_after_wait(folder, generation, end.still_running, deadline);
    }
    auto stderr_text = tail_for_exit(*tail, end_of_file ? std::optional(deadline) : std::nullopt);

    nlohmann::json exit_event = nlohmann::json::object();
    exit_event["code"] = end.code ? nlohmann::json(*end.code) : nlohmann::json(nullptr);
    exit_event["stderr"] = std::move(stderr_text);
    exit_event["type"] = "exit";
    try {
        handle_cli_event(app, folder, generation, std::move(exit_event));
    } catch (...) {
        webshell::report("an agent's exit event was not handled: " + webshell::current_exception_text());
    }
}

} // namespace kestmor
