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

// Closes the input of this start's session and answers its process's exit status, if it has ended normally;
// none when another start owns the folder by now.
std::optional<int> close_start(const std::string& folder, std::uint64_t generation) {
    auto sessions = lock_sessions();
    Session* session = session_of_start(*sessions, folder, generation);
    if (!session) {
        return std::nullopt;
    }
    if (session->input) {
        session->input->close();
        session->input.reset();
    }
    return exit_code(*session);
}

// The exit status asked afresh of this start's session.
std::optional<int> code_of_start(const std::string& folder, std::uint64_t generation) {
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
            session->log.append(type, text);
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
                     std::shared_ptr<StderrTail> tail, webshell::ChildOutput output) {
    std::optional<webshell::OutputEnd> ended;
    {
        AgentOutputLines lines(output);
        for (;;) {
            const auto line = lines.next();
            if (!line) {
                ended = line.error().output_end;
                if (!ended) {
                    webshell::report("an agent of " + folder + " wrote a line longer than " +
                                     std::to_string(max_output_line_bytes) +
                                     " bytes; its output is no longer read");
                }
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
    }
    output.close();

    // An output that the agent closed is worth a short wait for the agent's end, and so is the standard
    // error of an agent that has ended: both follow a moment later.
    const auto deadline = Clock::now() + end_grace;
    auto code = close_start(folder, generation);
    if (!code && ended == webshell::OutputEnd::end_of_file && output.wait_for_child_end(deadline)) {
        code = code_of_start(folder, generation);
    }
    const bool agent_done =
        ended == webshell::OutputEnd::end_of_file || ended == webshell::OutputEnd::child_ended;
    auto stderr_text = tail_for_exit(*tail, agent_done ? std::optional(deadline) : std::nullopt);

    nlohmann::json exit_event = nlohmann::json::object();
    exit_event["code"] = code ? nlohmann::json(*code) : nlohmann::json(nullptr);
    exit_event["stderr"] = std::move(stderr_text);
    exit_event["type"] = "exit";
    try {
        handle_cli_event(app, folder, generation, std::move(exit_event));
    } catch (...) {
        webshell::report("an agent's exit event was not handled: " + webshell::current_exception_text());
    }
}

} // namespace kestmor
