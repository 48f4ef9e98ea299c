#include "computer/start_command.h"

#include "computer/agent_environment.h"
#include "computer/agent_node.h"
#include "computer/agent_program.h"
#include "computer/agent_relay.h"
#include "computer/agent_search_path.h"
#include "computer/folders_file.h"
#include "computer/process_reaper.h"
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
#include <system_error>
#include <thread>

namespace kestmor {
namespace {

SerialQueue& start_queue() {
    // Never destroyed: a start that is under way as the program ends keeps using it.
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

bool is_listed(const std::string& folder) {
    const auto folders = load_folders();
    return std::ranges::find(folders, folder) != folders.end();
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

// Stops the session of this start after it could not be set up in full; a later start keeps its own.
void stop_own_session(const std::string& folder, std::uint64_t generation) {
    auto sessions = lock_sessions();
    const auto found = sessions->by_folder.find(folder);
    if (found != sessions->by_folder.end() && found->second.generation == generation) {
        stop_session(found->second);
    }
}

// The two reader threads of one start, which share its error tail. The error reader comes first, so that it
// already collects the tail that the output reader puts into the exit event.
std::expected<void, std::string> start_readers(webshell::App& app, const std::string& folder,
                                               std::uint64_t generation, webshell::StartedChild& started) {
    auto tail = std::make_shared<StderrTail>();
    try {
        if (started.error.is_open()) {
            std::thread(read_cli_stderr, tail, std::move(started.error)).detach();
        }
        std::thread(read_cli_stdout, std::ref(app), folder, generation, tail, std::move(started.output))
            .detach();
    } catch (const std::system_error& error) {
        return std::unexpected(std::string("cannot start the agent's readers: ") + error.what());
    }
    return {};
}

// The steps of one start, in their order, on the start thread.
webshell::InvokeResult start_agent(webshell::App& app, webshell::Window& caller, const std::string& folder,
                                   bool restart, std::uint64_t stops_of_all_seen) {
    if (!is_internal_window(caller, computer_label)) {
        return std::unexpected("not allowed");
    }
    const auto language = is_german() ? UiLanguage::german : UiLanguage::english;
    if (!is_listed(folder)) {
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
    if (!names_directory(folder)) {
        return std::unexpected(folder_gone_message(language));
    }
    const auto* program = app.try_state<AgentProgram>();
    if (!program || !program->script || !names_regular_file(*program->script)) {
        return std::unexpected("cli missing");
    }
    const auto search_path = agent_search_path();
    const auto node = find_agent_node(search_path);
    if (!node) {
        return std::unexpected(node.error());
    }

    auto started = webshell::start_child(webshell::ChildLaunch{
        .program = *node,
        .arguments = {program->script->string(), "serve"},
        .environment = agent_environment(search_path),
        .working_directory = std::filesystem::path(folder),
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
    auto input = std::make_shared<AgentInput>(std::move(started->input));
    const auto generation = register_session(folder, std::move(started->process), input, stops_of_all_seen);
    if (!generation) {
        return std::unexpected("the program is ending");
    }

    // The first entry of the new log, before any reader can add one.
    handle_cli_event(app, folder, *generation, nlohmann::json{{"folder", folder}, {"type", "started"}});
    if (auto readers = start_readers(app, folder, *generation, *started); !readers) {
        webshell::report(readers.error());
        stop_own_session(folder, *generation);
        return std::unexpected(readers.error());
    }
    return true;
}

} // namespace

void computer_start(webshell::App& app, std::shared_ptr<webshell::Window> caller, std::string folder,
                    std::optional<bool> restart, webshell::InvokeReply reply) {
    // Noted now, as the start is asked for: a stop of every session after this point (the program ending)
    // keeps this start from leaving an agent behind.
    const auto stops_of_all_seen = lock_sessions()->stops_of_all;
    // Shared, so that the call is still answered when the start thread cannot take the job.
    auto owned_reply = std::make_shared<webshell::InvokeReply>(std::move(reply));
    auto posted = start_queue().post([&app, caller = std::move(caller), folder = std::move(folder),
                                      restart = restart.value_or(false), stops_of_all_seen, owned_reply] {
        owned_reply->answer(start_agent(app, *caller, folder, restart, stops_of_all_seen));
    });
    if (!posted) {
        webshell::report("cannot start an agent: " + posted.error());
        owned_reply->reject(posted.error());
    }
}

} // namespace kestmor
