#include "computer/agent_relay.h"

#include <unistd.h>

namespace kestmor {
namespace {

// A first form that only drains the stream, so that the agent never blocks on it.
void drain(const webshell::FileDescriptor& stream) {
    char buffer[8192];
    while (::read(stream.get(), buffer, sizeof buffer) > 0) {
    }
}

} // namespace

void handle_cli_event(webshell::App&, const std::string&, std::uint64_t, nlohmann::json) {}

void read_cli_stdout(webshell::App&, std::string, std::uint64_t, std::shared_ptr<StderrTail>,
                     webshell::FileDescriptor output) {
    drain(output);
}

void read_cli_stderr(std::shared_ptr<StderrTail>, webshell::FileDescriptor error) {
    drain(error);
}

} // namespace kestmor
