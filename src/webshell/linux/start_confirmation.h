#pragma once

#include "webshell/linux/file_descriptor.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace webshell {

// An update restarts into a version that has never run here. The restart leaves a watcher behind (the old
// version's own program, started with start_watch_argument) that waits for the new program to confirm its
// start; a program that ends or hangs without confirming is replaced by the previous version again.
//
// Between them runs a pipe: the new program finds its end through start_confirmation_variable and writes
// started_message once it has started; the restarting process writes not_restarted_message when its exec
// failed (the old version then just ends, and nothing is rolled back).

// The argument that starts the program as the watcher: `<program> --await-start -- <restart arguments>`,
// with the pipe's reading end as descriptor 3 and a process descriptor of the restarted process as 4.
inline constexpr const char* start_watch_argument = "--await-start";
inline constexpr int start_watch_pipe_fd = 3;
inline constexpr int start_watch_process_fd = 4;
inline constexpr const char* start_confirmation_variable = "WEBSHELL_START_CONFIRM_FD";
// Set for a previous version that the watcher started again: the version that did not start.
inline constexpr const char* start_failed_variable = "WEBSHELL_START_FAILED_VERSION";
inline constexpr const char* started_message = "started\n";
inline constexpr const char* not_restarted_message = "exec failed\n";

// How long a new version has to reach its running state (its windows made, its loop running).
inline constexpr std::chrono::seconds start_confirmation_limit{60};

// The new program's side: the pipe's writing end, taken from the environment at start (the variable is
// removed, so that no child sees it, and the descriptor is kept from children).
class StartConfirmation {
public:
    StartConfirmation() = default;
    // Call before any thread starts: it changes the environment.
    static StartConfirmation from_environment();
    // Tells the watcher that this program has started; later calls do nothing.
    void confirm();
    // After confirm: waits until the watcher has ended (it runs from the previous version's folder, which
    // must not be in use when it is removed), for at most `bound` and no longer once `ending` is requested.
    void wait_for_watcher(std::chrono::steady_clock::duration bound, const std::stop_token& ending);

private:
    explicit StartConfirmation(FileDescriptor pipe) : m_pipe(std::move(pipe)) {}
    FileDescriptor m_pipe;
    bool m_confirmed = false;
};

// The version that a watcher found unable to start, taken (and removed) from the environment at start; none
// for any other start. Call before any thread starts.
std::optional<std::string> take_failed_start_version();

// What the watcher saw.
enum class StartOutcome { started, not_restarted, ended, timed_out };

// Waits on the pipe for the new program's word, its end (the pipe closed without one) or the limit.
StartOutcome await_start(int pipe, std::chrono::steady_clock::duration limit);

// The restarting side. Starts `watcher` (the running, old program) as the watcher of this process, detached
// (nobody needs to collect it), and answers the pipe's writing end for the new program, or none when no
// watcher could be started. Call once the application is gone, just before the exec: it forks.
std::optional<FileDescriptor> start_start_watcher(const std::filesystem::path& watcher,
                                                  const std::vector<std::string>& restart_args);

// Tells the watcher that the exec failed and this process goes on (to its end) as the old version.
void tell_watcher_not_restarted(const FileDescriptor& pipe);

} // namespace webshell
