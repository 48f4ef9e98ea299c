/*
 * Runs as a separate watcher while an updated version starts. It waits on a pipe for the new
 * version to confirm its start and kills it when the wait runs out. Unless the start was confirmed
 * or no restart happened, it switches the install back to the running version and execs it with
 * the arguments after "--". Each failure is reported through diagnostics and returns status 1.
 */
#include "lib/startup/start_watch.h"

#include "config/app_identifier.h"
#include "webshell/core/diagnostics.h"
#include "webshell/linux/exec_arguments.h"
#include "webshell/linux/install_layout.h"
#include "webshell/linux/release_install.h"
#include "webshell/linux/start_confirmation.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kestmor {
namespace {

// A killed program is gone at once; this only keeps a stuck kill from holding the watcher for ever.
constexpr int end_wait_ms = 5000;

// The kill goes through the process descriptor. The poll then waits for that descriptor to become
// readable, retrying when a signal interrupts it and giving up after end_wait_ms. Neither call's
// result is checked.
void stop_restarted_program() {
    ::syscall(SYS_pidfd_send_signal, webshell::start_watch_process_fd, SIGKILL, nullptr, 0);
    pollfd ended{.fd = webshell::start_watch_process_fd, .events = POLLIN, .revents = 0};
    while (::poll(&ended, 1, end_wait_ms) < 0 && errno == EINTR) {
    }
}

// Example: ["prog", W, "--", "a", "b"] gives ["a", "b"]; without "--" the list is empty.
std::vector<std::string> restart_arguments(const std::vector<std::string>& args) {
    const auto separator = std::ranges::find(args, "--");
    return separator == args.end() ? std::vector<std::string>{}
                                   : std::vector<std::string>(separator + 1, args.end());
}

} // namespace

bool is_start_watch_request(const std::vector<std::string>& args) {
    // Only the argument right after the program path counts.
    return args.size() >= 2 && args[1] == webshell::start_watch_argument;
}

int watch_new_version_start(const std::vector<std::string>& args) {
    webshell::set_diagnostic_name(app_product_name);
    const auto outcome =
        webshell::await_start(webshell::start_watch_pipe_fd, webshell::start_confirmation_limit);
    // Both outcomes leave nothing to restore.
    if (outcome == webshell::StartOutcome::started || outcome == webshell::StartOutcome::not_restarted) {
        return 0;
    }
    if (outcome == webshell::StartOutcome::timed_out) {
        // Other failing outcomes go on to the restore without a kill.
        stop_restarted_program();
    }
    ::close(webshell::start_watch_pipe_fd);
    ::close(webshell::start_watch_process_fd);
    const auto layout = webshell::running_install_layout();
    if (!layout) {
        webshell::report(
            "update failed: the new version did not start, and this version cannot be restored: " +
            layout.error());
        return 1;
    }
    // The version the install now points at is taken as the failed one. If it is unknown or
    // already the running version, the watcher leaves it.
    const auto failed = webshell::current_version(*layout);
    // Someone else (another install, the user) has chosen the version that starts: leave it.
    if (!failed || *failed == layout->running_version) {
        return 0;
    }
    if (auto switched = webshell::switch_current(*layout, layout->running_version); !switched) {
        webshell::report("update failed: version " + *failed + " did not start, and version " +
                         layout->running_version + " cannot be restored: " + switched.error());
        return 1;
    }
    webshell::report("update failed: version " + *failed + " did not start; version " +
                     layout->running_version + " was restored");
    auto arguments = restart_arguments(args);
    const auto program = layout->current() / layout->executable;
    // Without arguments after "--", the program starts with its own path as its only argument.
    if (arguments.empty()) {
        arguments.push_back(program.string());
    }
    const auto argv = webshell::exec_arguments(arguments);
    // This process has no threads: the environment may change.
    ::setenv(webshell::start_failed_variable, failed->c_str(), 1);
    ::execv(program.c_str(), argv.data());
    // execv returns only when it fails, with errno saying why.
    webshell::report("version " + layout->running_version +
                     " cannot be started again: " + std::strerror(errno));
    return 1;
}

} // namespace kestmor
