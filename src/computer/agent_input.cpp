#include "computer/agent_input.h"

namespace kestmor {

// A first form that only holds the pipe; the writer comes with the relay.
struct AgentInput::State {
    webshell::FileDescriptor pipe;
};

AgentInput::AgentInput(webshell::FileDescriptor pipe) : m_state(std::make_shared<State>()) {
    m_state->pipe = std::move(pipe);
}

AgentInput::~AgentInput() = default;

std::expected<void, std::string> AgentInput::send(std::string) {
    return std::unexpected("not available in this version");
}

void AgentInput::close() {
    m_state->pipe.reset();
}

} // namespace kestmor
