/*
 * Carries the word that a newly started version came up, over a pipe to a separate watcher
 * process. start_start_watcher forks a detached watcher that gets the pipe's read end and a
 * process descriptor of this process at fixed numbers, and hands back the write end. A process
 * whose environment names a pipe descriptor in start_confirmation_variable takes it with
 * from_environment. confirm then writes started_message once, and wait_for_watcher holds until the
 * reader closes its end. await_start reads a pipe until either message arrives, the stream ends or
 * the deadline passes.
 */
#include "webshell/linux/start_confirmation.h"

#include "webshell/core/diagnostics.h"
#include "webshell/linux/exec_arguments.h"
#include "webshell/linux/pipe_write.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace webshell {
namespace {

// The descriptor that the variable names, when it is an open pipe.
std::optional<int> pipe_named_by(const char* text) {
    int fd = -1;
    const std::string_view value(text);
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), fd);
    // Only a whole decimal number above 2 is taken, so standard input, output and error are never
    // used, and only when that descriptor is a FIFO.
    if (error != std::errc() || end != value.data() + value.size() || fd <= 2) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) {
        return std::nullopt;
    }
    return fd;
}

void write_message(int fd, std::string_view message) {
    const std::string_view pieces[] = {message};
    // The message is far smaller than a pipe's atomic write; a watcher that has gone takes nothing.
    (void)write_to_pipe(fd, pieces);
}

} // namespace

StartConfirmation StartConfirmation::from_environment() {
    const char* value = std::getenv(start_confirmation_variable);
    if (!value) {
        return {};
    }
    // The variable is cleared whether or not it names a pipe, so programs started later do not see
    // it.
    const auto fd = pipe_named_by(value);
    ::unsetenv(start_confirmation_variable);
    if (!fd) {
        report("the start of this version cannot be confirmed: no pipe at descriptor " + std::string(value));
        return {};
    }
    ::fcntl(*fd, F_SETFD, FD_CLOEXEC);
    // Close-on-exec is set before wrapping, so programs this process runs do not inherit the write
    // end.
    return StartConfirmation(FileDescriptor(*fd));
}

void StartConfirmation::confirm() {
    // At most one message is written; without a pipe nothing happens.
    if (!m_pipe.is_open() || m_confirmed) {
        return;
    }
    write_message(m_pipe.get(), started_message);
    m_confirmed = true;
}

void StartConfirmation::wait_for_watcher(std::chrono::steady_clock::duration bound,
                                         const std::stop_token& ending) {
    // Waits only after a confirm. The pipe is closed on leaving in every case: the reader closed
    // it, the bound passed, ending was requested, or poll failed.
    if (!m_pipe.is_open() || !m_confirmed) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // The writing end of a pipe reports an error once its reader, the watcher, has closed it by ending.
    while (!ending.stop_requested() && std::chrono::steady_clock::now() < deadline) {
        // With no events asked for, poll reports only an error, a hang-up or an invalid
        // descriptor, which is how a closed reader shows on a write end.
        pollfd gone{.fd = m_pipe.get(), .events = 0, .revents = 0};
        const int ready = ::poll(&gone, 1, 20);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready > 0 && (gone.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            break;
        }
    }
    m_pipe.reset();
}

std::optional<std::string> take_failed_start_version() {
    const char* value = std::getenv(start_failed_variable);
    if (!value) {
        return std::nullopt;
    }
    std::string version(value);
    ::unsetenv(start_failed_variable);
    return version;
}

// Messages may arrive split across reads, so bytes are gathered and searched on each turn. End of
// file, a read error, or more than 256 bytes without a message end the wait as ended. The search
// comes before the deadline check, so a message read just in time still counts.
StartOutcome await_start(int pipe, std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string heard;
    while (true) {
        if (heard.find(started_message) != std::string::npos) {
            return StartOutcome::started;
        }
        if (heard.find(not_restarted_message) != std::string::npos) {
            return StartOutcome::not_restarted;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return StartOutcome::timed_out;
        }
        pollfd readable{.fd = pipe, .events = POLLIN, .revents = 0};
        // Each poll waits at most a second, which keeps the millisecond count well within int.
        const int ready = ::poll(&readable, 1, int(std::min<std::int64_t>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) {
            return StartOutcome::ended;
        }
        if (ready <= 0) {
            continue;
        }
        char buffer[64];
        const ssize_t got = ::read(pipe, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || heard.size() > 256) {
            return StartOutcome::ended;
        }
        heard.append(buffer, std::size_t(got));
    }
}

std::optional<FileDescriptor> start_start_watcher(const std::filesystem::path& watcher,
                                                  const std::vector<std::string>& restart_args) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        report("the new version starts unwatched: no pipe (" + std::string(std::strerror(errno)) + ")");
        return std::nullopt;
    }
    FileDescriptor read_end(ends[0]);
    FileDescriptor write_end(ends[1]);
    // A descriptor of this process itself, from pidfd_open, for the watcher. Each early return
    // closes whatever was opened so far, since FileDescriptor owns it.
    FileDescriptor process(int(::syscall(SYS_pidfd_open, ::getpid(), 0)));
    if (!process.is_open()) {
        report("the new version starts unwatched: " + std::string(std::strerror(errno)));
        return std::nullopt;
    }
    // Everything the children need is made before the fork: this process may still have threads, so after
    // it they make only async-signal-safe calls.
    const std::string program = watcher.string();
    std::vector<std::string> args{program, start_watch_argument, "--"};
    args.insert(args.end(), restart_args.begin(), restart_args.end());
    const auto argv = exec_arguments(args);

    const pid_t child = ::fork();
    if (child < 0) {
        report("the new version starts unwatched: " + std::string(std::strerror(errno)));
        return std::nullopt;
    }
    if (child == 0) {
        // The watcher outlives this process's image: a grandchild, which nobody has to collect.
        if (::fork() != 0) {
            ::_exit(0);
        }
        // Copying to 10 or above first keeps either dup2 from overwriting the other source if it
        // already sits at one of the fixed numbers. dup2 clears close-on-exec on its target, so
        // only those two survive execv.
        const int pipe_copy = ::fcntl(read_end.get(), F_DUPFD_CLOEXEC, 10);
        const int process_copy = ::fcntl(process.get(), F_DUPFD_CLOEXEC, 10);
        if (pipe_copy < 0 || process_copy < 0 || ::dup2(pipe_copy, start_watch_pipe_fd) < 0 ||
            ::dup2(process_copy, start_watch_process_fd) < 0) {
            ::_exit(127);
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    // Collects the first child, which exits right after its own fork, so no zombie is left; an
    // interrupted wait is retried.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The read end and the process descriptor close here on return; only the child's copies of
    // them stay open.
    return write_end;
}

void tell_watcher_not_restarted(const FileDescriptor& pipe) {
    // As in confirm, the write's result is ignored.
    write_message(pipe.get(), not_restarted_message);
}

} // namespace webshell
