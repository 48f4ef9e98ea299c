#include "computer/run_for_output.h"

#include "webshell/core/diagnostics.h"
#include "webshell/linux/child_process.h"

#include <algorithm>

namespace kestmor {
namespace {

constexpr std::chrono::milliseconds poll_interval{30};

} // namespace

std::optional<std::string> run_for_output(const std::filesystem::path& program,
                                          const std::vector<std::string>& arguments,
                                          std::chrono::milliseconds limit, std::stop_token stop) {
    if (stop.stop_requested()) {
        return std::nullopt;
    }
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
    // Runs at once when the stop has been asked for already. Gone before the child, whose id it uses.
    std::stop_callback kill_on_stop(stop, [&process = child->process] { process.kill(); });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto too_slow = [&] {
        webshell::report(program.string() + " did not finish within " + std::to_string(limit.count()) +
                         " ms and was stopped");
        return std::nullopt;
    };
    // The output is read while the program runs, so that a full pipe cannot stall it, and the program is
    // looked at every 30 ms. Once it has ended, what it wrote is all in the pipe already: a process that it
    // left behind may hold the pipe open for long, and is not waited for. On every early return the child
    // process is killed and reaped by its owner.
    std::string output;
    for (;;) {
        const auto slice_end = std::min(deadline, std::chrono::steady_clock::now() + poll_interval);
        const auto read = webshell::read_to_end(child->output, output, slice_end);
        if (read) {
            break;
        }
        if (read.error() == webshell::ReadStop::failed) {
            webshell::report("cannot read the output of " + program.string());
            return std::nullopt;
        }
        const auto ended = child->process.try_wait();
        if (!ended) {
            webshell::report("cannot wait for " + program.string() + ": " + ended.error());
            return std::nullopt;
        }
        if (*ended) {
            if (webshell::read_to_end(child->output, output, std::chrono::steady_clock::now()) ==
                std::unexpected(webshell::ReadStop::failed)) {
                webshell::report("cannot read the output of " + program.string());
                return std::nullopt;
            }
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return too_slow();
        }
    }
    const auto ended = child->process.wait_until(deadline);
    if (!ended) {
        webshell::report("cannot wait for " + program.string() + ": " + ended.error());
        return std::nullopt;
    }
    if (!*ended) {
        return too_slow();
    }
    if (stop.stop_requested()) {
        webshell::report(program.string() + " was stopped: what it was run for is no longer wanted");
        return std::nullopt;
    }
    return output;
}

} // namespace kestmor
