#include "computer/run_for_output.h"

#include "webshell/core/diagnostics.h"
#include "webshell/linux/child_process.h"

namespace kestmor {

std::optional<std::string> run_for_output(const std::filesystem::path& program,
                                          const std::vector<std::string>& arguments,
                                          std::chrono::milliseconds limit) {
    auto child = webshell::start_child(webshell::ChildLaunch{.program = program,
                                                             .arguments = arguments,
                                                             .environment = std::nullopt,
                                                             .working_directory = std::nullopt,
                                                             .input = webshell::ChildStream::null_device,
                                                             .output = webshell::ChildStream::pipe,
                                                             .error = webshell::ChildStream::null_device});
    if (!child) {
        webshell::report(child.error());
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto too_slow = [&] {
        webshell::report(program.string() + " did not finish within " + std::to_string(limit.count()) +
                         " ms and was stopped");
        return std::nullopt;
    };
    // Reading while the program runs keeps a full pipe from stalling it; the child process is killed and
    // reaped by its owner on every early return.
    auto output = webshell::read_to_end(child->output, deadline);
    if (!output) {
        if (output.error() == webshell::ReadStop::deadline_passed) {
            return too_slow();
        }
        webshell::report("cannot read the output of " + program.string());
        return std::nullopt;
    }
    const auto ended = child->process.wait_until(deadline);
    if (!ended) {
        webshell::report("cannot wait for " + program.string() + ": " + ended.error());
        return std::nullopt;
    }
    if (!*ended) {
        return too_slow();
    }
    return std::move(*output);
}

} // namespace kestmor
