#include "computer/start_command.h"

#include "computer/agent_environment.h"
#include "computer/agent_node.h"
#include "computer/agent_program.h"
#include "computer/agent_relay.h"
#include "computer/agent_search_path.h"
#include "computer/process_reaper.h"
#include "computer/project_folders.h"
#include "computer/serial_queue.h"
#include "computer/session_registry.h"
#include "shared/internal_window.h"
#include "shared/is_german.h"
#include "shared/ui_language.h"
#include "shared/window_labels.h"
#include "webshell/core/app.h"
#include "webshell/core/diagnostics.h"
#include "webshell/core/never_destroyed.h"

#include <algorithm>
#include <pthread.h>
#include <system_error>
#include <thread>

namespace kestmor {
namespace {

SerialQueue& start_queue() {
    // Never destroyed, like the registry that its starts use; the end of the program cancels the starts and
    // waits until they have answered (stop_all_sessions), so that its thread then holds nothing of the
    // application.
    static webshell::NeverDestroyed<SerialQueue> queue;
    return queue.get();
}

std::string limit_message(UiLanguage language) {
    const auto limit = std::to_string(max_running_agents);
    return language == UiLanguage::german
               ? "Höchstens " + limit + " Ordner gleichzeitig. Beende einen anderen."
               : "At most " + limit + " folders at once. Stop another one.";
}

std::string folder_gone_message(UiLanguage language) {
    return language == UiLanguage::german ? "Den Ordner gibt es nicht mehr."
                                          : "This folder no longer exists.";
}

bool names_directory(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::is_directory(path, ignored);
}

bool names_regular_file(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored);
}

bool agent_runs(const std::string& folder) {
    auto sessions = lock_sessions();
    const auto found = sessions->by_folder.find(folder);
    return found != sessions->by_folder.end() && child_running(found->second);
}

std::string cancelled_message(StartCancel why, UiLanguage language) {
    if (why == StartCancel::program_ending) {
        return "the program is ending";
    }
    return language == UiLanguage::german ? "Der Start wurde abgebrochen." : "The start was stopped.";
}

// Stops the session of this start after it could not be set up in full; a later start keeps its own.
void stop_own_session(const std::string& folder, std::uint64_t generation) {
    auto sessions = lock_sessions();
    const auto found = sessions->by_folder.find(folder);
    if (found != sessions->by_folder.end() && found->second.generation == generation) {
        stop_session(found->second);
    }
}

// Names the calling thread as tools that list a program's threads show it (at most 15 bytes).
void name_this_thread(const char* name) {
    (void)pthread_setname_np(pthread_self(), name);
}

// The agent's two output pipes as its readers take them: each read until the agent has ended, and a moment
// longer for what it wrote last.
struct ReaderEnds {
    webshell::ChildOutput output;
    std::optional<webshell::ChildOutput> error;
};

std::expected<webshell::ChildOutput, std::string> output_of(webshell::FileDescriptor pipe,
                                                            const webshell::ChildProcess& agent) {
    auto end_notice = agent.end_notice();
    if (!end_notice) {
        return std::unexpected("cannot watch the agent's end: " + end_notice.error());
    }
    return webshell::ChildOutput(std::move(pipe), *std::move(end_notice), agent_output_drain_limit);
}

std::expected<ReaderEnds, std::string> reader_ends(webshell::StartedChild& started) {
    auto output = output_of(std::move(started.output), started.process);
    if (!output) {
        return std::unexpected(output.error());
    }
    if (!started.error.is_open()) {
        return ReaderEnds{*std::move(output), std::nullopt};
    }
    auto error = output_of(std::move(started.error), started.process);
    if (!error) {
        return std::unexpected(error.error());
    }
    return ReaderEnds{*std::move(output), *std::move(error)};
}

// The two reader threads of one start, which share its error tail. The error reader comes first, so that it
// already collects the tail that the output reader puts into the exit event.
std::expected<void, std::string> start_readers(webshell::App& app, const std::string& folder,
                                               std::uint64_t generation, ReaderEnds ends) {
    auto tail = std::make_shared<StderrTail>();
    try {
        if (ends.error) {
            std::thread([tail, error = *std::move(ends.error)]() mutable {
                name_this_thread("agent stderr");
                read_cli_stderr(tail, std::move(error));
            }).detach();
        }
        std::thread([&app, folder, generation, tail, output = std::move(ends.output)]() mutable {
            name_this_thread("agent stdout");
            read_cli_stdout(app, std::move(folder), generation, tail, std::move(output));
        }).detach();
    } catch (const std::system_error& error) {
        return std::unexpected(std::string("cannot start the agent's readers: ") + error.what());
    }
    return {};
}

// The steps of one start, in their order, on the start thread. The caller has been checked already. A stop
// of the folder or of every session ends the start at its next step, or at once while it waits for the
// login shell or node.
webshell::InvokeResult start_agent(webshell::App& app, const PendingStart& start, bool restart,
                                   const std::optional<std::filesystem::path>& script) {
    const auto& folder = start.folder;
    const auto language = is_german() ? UiLanguage::german : UiLanguage::english;
    const auto cancelled = [&]() -> std::optional<std::string> {
        if (const auto why = start_cancelled(start)) {
            return cancelled_message(*why, language);
        }
        return std::nullopt;
    };
    if (auto stopped = cancelled()) {
        return std::unexpected(*std::move(stopped));
    }
    // The folder's own bytes, which its entry may show with U+FFFD.
    const auto directory = listed_folder_path(folder);
    if (!directory) {
        return std::unexpected("unknown folder");
    }
    // A running agent is replaced only on request; its replacement does not count against the limit, and
    // it keeps running until the new one is registered.
    if (agent_runs(folder)) {
        if (!restart) {
            return false;
        }
    } else if (count_running_sessions() >= max_running_agents) {
        return std::unexpected(limit_message(language));
    }
    if (!names_directory(*directory)) {
        return std::unexpected(folder_gone_message(language));
    }
    if (!script || !names_regular_file(*script)) {
        return std::unexpected("cli missing");
    }
    const auto search_path = agent_search_path(start.stop.get_token());
    if (auto stopped = cancelled()) {
        return std::unexpected(*std::move(stopped));
    }
    const auto node = find_agent_node(search_path, start.stop.get_token());
    if (auto stopped = cancelled()) {
        return std::unexpected(*std::move(stopped));
    }
    if (!node) {
        return std::unexpected(node.error());
    }

    auto started = webshell::start_child(webshell::ChildLaunch{
        .program = *node,
        .arguments = {script->string(), "serve"},
        .environment = agent_environment(search_path),
        .working_directory = *directory,
        .input = webshell::ChildStream::pipe,
        .output = webshell::ChildStream::pipe,
        .error = webshell::ChildStream::pipe,
    });
    if (!started) {
        return std::unexpected(started.error());
    }
    if (!started->output.is_open()) {
        kill_and_reap_in_background(std::move(started->process));
        return std::unexpected("no stdout");
    }
    auto ends = reader_ends(*started);
    if (!ends) {
        kill_and_reap_in_background(std::move(started->process));
        return std::unexpected(ends.error());
    }
    auto input = std::make_shared<AgentInput>(std::move(started->input));
    const auto generation = register_session(start, std::move(started->process), input);
    if (!generation) {
        return std::unexpected(cancelled_message(generation.error(), language));
    }

    // The first entry of the new log, before any reader can add one.
    handle_cli_event(app, folder, *generation, nlohmann::json{{"folder", folder}, {"type", "started"}});
    if (auto readers = start_readers(app, folder, *generation, *std::move(ends)); !readers) {
        webshell::report(readers.error());
        stop_own_session(folder, *generation);
        return std::unexpected(readers.error());
    }
    return true;
}

} // namespace

void computer_start(webshell::App& app, std::shared_ptr<webshell::Window> caller, std::string folder,
                    std::optional<bool> restart, webshell::InvokeReply reply) {
    // The caller is checked here, on the UI thread, so that the start thread needs no window.
    if (!is_internal_window(*caller, computer_label)) {
        reply.reject("not allowed");
        return;
    }
    const auto* program = app.try_state<AgentProgram>();
    auto script = program ? program->script : std::nullopt;
    // Noted now, as the start is asked for: a stop of the folder or of every session after this point
    // cancels it.
    auto start = begin_start(std::move(folder));
    // Shared, so that the call is still answered when the start thread cannot take the job.
    auto owned_reply = std::make_shared<webshell::InvokeReply>(std::move(reply));
    auto posted = start_queue().post(
        [&app, start, restart = restart.value_or(false), script = std::move(script), owned_reply] {
            owned_reply->answer(start_agent(app, *start, restart, script));
            end_start(start);
        });
    if (!posted) {
        webshell::report("cannot start an agent: " + posted.error());
        owned_reply->reject(posted.error());
        end_start(start);
    }
}

} // namespace kestmor
