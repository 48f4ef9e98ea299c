#pragma once

#include "webshell/linux/file_descriptor.h"

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace kestmor {

// What `send` answers once the input is closed, by `close` or after a failed write: for the page, the agent
// no longer runs.
inline constexpr std::string_view closed_input_error = "not running";

// What `send` answers when the line does not fit beside the lines still waiting for the agent; the input
// stays open, and a later line fits again once the agent has read.
inline constexpr std::string_view full_input_error = "input full";

// The most bytes of lines that may wait for one agent that does not read. A line always fits when nothing
// waits, so the largest message allowed (40,000,000 bytes) goes through to an agent that keeps up.
inline constexpr std::size_t max_waiting_input_bytes = 64 * 1024 * 1024;

// The write end of one agent's standard input. A line is written at once as far as the pipe takes it; what
// is left goes to a writer thread of this input, which keeps lines whole and in order. So neither the
// caller nor the holder of the session registry ever waits on an agent that does not read.
class AgentInput {
public:
    explicit AgentInput(webshell::FileDescriptor pipe);
    ~AgentInput();
    AgentInput(const AgentInput&) = delete;
    AgentInput& operator=(const AgentInput&) = delete;

    // Queues `line` (a line feed is added). Fails with the system's text when a write made at once fails,
    // and with `closed_input_error` once the input is closed; either way the input is closed from then on.
    // Fails with `full_input_error`, and keeps the input open, when lines wait and this one would take
    // them past `max_waiting_input_bytes`.
    // A failure of a later, queued part is reported on standard error and closes the input too.
    std::expected<void, std::string> send(std::string line);

    // Closes the pipe once nothing more can be written: at once, dropping what is still queued.
    void close();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace kestmor
