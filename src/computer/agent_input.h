#pragma once

#include "webshell/linux/file_descriptor.h"

#include <expected>
#include <memory>
#include <string>

namespace kestmor {

// The write end of one agent's standard input. A line is written at once as far as the pipe takes it; what
// is left goes to a writer thread of this input, which keeps lines whole and in order. So neither the
// caller nor the holder of the session registry ever waits on an agent that does not read.
class AgentInput {
public:
    explicit AgentInput(webshell::FileDescriptor pipe);
    ~AgentInput();
    AgentInput(const AgentInput&) = delete;
    AgentInput& operator=(const AgentInput&) = delete;

    // Queues `line` (a line feed is added). Fails with the system's text when the pipe is already broken
    // or closed; a failure of a later, queued part is reported on standard error and ends the input.
    std::expected<void, std::string> send(std::string line);

    // Closes the pipe once nothing more can be written: at once, dropping what is still queued.
    void close();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace kestmor
