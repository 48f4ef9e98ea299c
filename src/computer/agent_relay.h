#pragma once

#include "webshell/linux/child_output.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace webshell {
class App;
}

namespace kestmor {

// The tail of one start's standard error, shared by that start's two reader threads: at most 4000 bytes,
// beginning at a character boundary.
struct StderrTail {
    std::mutex mutex;
    std::string text;
    // Set when the standard-error reader has read its last byte, so that the end of the output can wait
    // briefly for what an agent wrote to standard error just before it ended.
    bool reader_ended = false;
    std::condition_variable reader_done;
};

// Applies one event of the folder's agent of start `generation`: its flags and log in the session registry,
// then the Computer page's hook and, for questions, approvals and finished turns, a notification. An event
// of another start, or of a folder without a session, is dropped.
void handle_cli_event(webshell::App& app, const std::string& folder, std::uint64_t generation,
                      nlohmann::json event);

// How long the reading of an agent's output goes on after the agent has ended, while processes that it left
// behind keep the output open and write more.
inline constexpr std::chrono::milliseconds agent_output_drain_limit{200};

// The body of the thread that reads an agent's standard output line by line, hands every object line on and
// ends with the exit event. The output ends with the agent, also when something it started holds it open.
void read_cli_stdout(webshell::App& app, std::string folder, std::uint64_t generation,
                     std::shared_ptr<StderrTail> tail, webshell::ChildOutput output);

// The body of the thread that keeps the tail of an agent's standard error, until the agent has ended.
void read_cli_stderr(std::shared_ptr<StderrTail> tail, webshell::ChildOutput error);

} // namespace kestmor
