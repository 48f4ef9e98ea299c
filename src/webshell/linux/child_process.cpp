#include "webshell/linux/child_process.h"

#include "webshell/linux/exec_arguments.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

// glibc 2.36 declares the pidfd functions without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

extern char** environ;

namespace webshell {
namespace {

using Clock = std::chrono::steady_clock;

std::string failure(std::string_view step, int error_number) {
    return std::string(step) + ": " + std::generic_category().message(error_number);
}

// The poll timeout that ends at the deadline, rounded up so that a wake-up never comes before it; -1 waits
// without end.
int milliseconds_until(ChildProcess::Deadline deadline) {
    if (deadline == ChildProcess::Deadline::max()) {
        return -1;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

// Polls one descriptor for input, retrying after signals; false once the deadline passed without any.
std::expected<bool, std::string> readable_before(int fd, ChildProcess::Deadline deadline) {
    for (;;) {
        pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
        const int ready = ::poll(&entry, 1, milliseconds_until(deadline));
        if (ready > 0) {
            return true;
        }
        if (ready == 0) {
            if (Clock::now() >= deadline) {
                return false;
            }
            continue;
        }
        if (errno != EINTR) {
            return std::unexpected(failure("poll", errno));
        }
    }
}

ChildExit exit_from(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED) {
        return ChildExit{.code = info.si_status, .signal = 0};
    }
    return ChildExit{.code = std::nullopt, .signal = info.si_status};
}

// A pipe whose two ends are close-on-exec and above the standard streams, so that placing one end on a
// standard stream of the child can never overwrite another end that is still to be placed.
std::expected<std::array<FileDescriptor, 2>, std::string> make_pipe() {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        return std::unexpected(failure("pipe", errno));
    }
    std::array<FileDescriptor, 2> pipe{FileDescriptor(ends[0]), FileDescriptor(ends[1])};
    for (auto& end : pipe) {
        if (end.get() <= STDERR_FILENO) {
            const int moved = ::fcntl(end.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            if (moved < 0) {
                return std::unexpected(failure("pipe", errno));
            }
            end.reset(moved);
        }
    }
    return pipe;
}

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&m_actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&m_attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&m_attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

// One standard stream of the child: the end the child gets and the end we keep, both empty for the null
// device.
struct StreamEnds {
    FileDescriptor child;
    FileDescriptor ours;
};

std::expected<StreamEnds, std::string> stream_ends(ChildStream stream, int target) {
    if (stream == ChildStream::null_device) {
        return StreamEnds{};
    }
    auto pipe = make_pipe();
    if (!pipe) {
        return std::unexpected(pipe.error());
    }
    // The child reads its standard input from the pipe's read end and writes the others into a write end.
    auto& [read_end, write_end] = *pipe;
    if (target == STDIN_FILENO) {
        return StreamEnds{.child = std::move(read_end), .ours = std::move(write_end)};
    }
    return StreamEnds{.child = std::move(write_end), .ours = std::move(read_end)};
}

} // namespace

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        kill_and_reap();
        m_id = other.m_id;
        m_process = std::move(other.m_process);
        m_exit = std::move(other.m_exit);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    kill_and_reap();
}

void ChildProcess::kill_and_reap() {
    if (!m_process.is_open()) {
        return;
    }
    // A child that ended by itself leaves what it started alone, as it would without us.
    if (!m_exit) {
        kill();
    }
    siginfo_t info{};
    while (::waitid(P_PIDFD, id_t(m_process.get()), &info, WEXITED) != 0 && errno == EINTR) {
    }
    m_process.reset();
}

std::expected<std::optional<ChildExit>, std::string> ChildProcess::try_wait() {
    if (m_exit) {
        return m_exit;
    }
    siginfo_t info{};
    for (;;) {
        // WNOWAIT leaves the ended child a zombie until its owner goes (kill_and_reap), which keeps its id.
        if (::waitid(P_PIDFD, id_t(m_process.get()), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
            break;
        }
        if (errno != EINTR) {
            return std::unexpected(failure("waitid", errno));
        }
    }
    // With WNOHANG, a child that still runs leaves the process id zero.
    if (info.si_pid == 0) {
        return std::nullopt;
    }
    m_exit = exit_from(info);
    return m_exit;
}

std::expected<std::optional<ChildExit>, std::string> ChildProcess::wait_until(Deadline deadline) {
    for (;;) {
        auto ended = try_wait();
        if (!ended || *ended) {
            return ended;
        }
        // The process descriptor becomes readable when the child ends.
        const auto readable = readable_before(m_process.get(), deadline);
        if (!readable) {
            return std::unexpected(readable.error());
        }
        if (!*readable) {
            return std::nullopt;
        }
    }
}

std::expected<ChildExit, std::string> ChildProcess::wait() {
    auto ended = wait_until(Deadline::max());
    if (!ended) {
        return std::unexpected(ended.error());
    }
    return **ended;
}

void ChildProcess::kill() const {
    if (!m_process.is_open()) {
        return;
    }
    // The child has not been reaped, so no other process can hold its id or lead a group of that id.
    (void)::kill(-m_id, SIGKILL);
    (void)::pidfd_send_signal(m_process.get(), SIGKILL, nullptr, 0);
}

std::expected<FileDescriptor, std::string> ChildProcess::end_notice() const {
    FileDescriptor copy(::fcntl(m_process.get(), F_DUPFD_CLOEXEC, 0));
    if (!copy.is_open()) {
        return std::unexpected(failure("dup", errno));
    }
    return copy;
}

std::expected<StartedChild, std::string> start_child(const ChildLaunch& launch) {
    std::array<StreamEnds, 3> streams;
    const std::array<ChildStream, 3> wanted{launch.input, launch.output, launch.error};
    SpawnActions actions;
    if (launch.working_directory) {
        posix_spawn_file_actions_addchdir_np(actions.get(), launch.working_directory->c_str());
    }
    for (int target = STDIN_FILENO; target <= STDERR_FILENO; ++target) {
        auto ends = stream_ends(wanted[std::size_t(target)], target);
        if (!ends) {
            return std::unexpected(ends.error());
        }
        streams[std::size_t(target)] = std::move(*ends);
        if (const auto& child_end = streams[std::size_t(target)].child; child_end.is_open()) {
            posix_spawn_file_actions_adddup2(actions.get(), child_end.get(), target);
        } else {
            posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null",
                                             target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
        }
    }
    // Close-on-exec covers what we open; this also covers descriptors that libraries opened without it.
    posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);

    SpawnAttributes attributes;
    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigset_t all_signals;
    sigfillset(&all_signals);
    posix_spawnattr_setsigmask(attributes.get(), &no_signals);
    posix_spawnattr_setsigdefault(attributes.get(), &all_signals);
    posix_spawnattr_setflags(attributes.get(),
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    std::vector<std::string> command{launch.program};
    command.insert(command.end(), launch.arguments.begin(), launch.arguments.end());
    const auto argv = exec_arguments(command);
    std::vector<char*> own_envp;
    char** envp = environ;
    if (launch.environment) {
        own_envp = exec_arguments(*launch.environment);
        envp = own_envp.data();
    }

    pid_t id = 0;
    if (const int error =
            ::posix_spawn(&id, launch.program.c_str(), actions.get(), attributes.get(), argv.data(), envp);
        error != 0) {
        return std::unexpected(failure("start " + launch.program.string(), error));
    }
    FileDescriptor process(::pidfd_open(id, 0));
    if (!process.is_open()) {
        // The child is ours and not yet reaped, so its id cannot have been reused.
        const int error = errno;
        ::kill(id, SIGKILL);
        while (::waitpid(id, nullptr, 0) < 0 && errno == EINTR) {
        }
        return std::unexpected(failure("pidfd_open", error));
    }
    return StartedChild{.process = ChildProcess(id, std::move(process)),
                        .input = std::move(streams[0].ours),
                        .output = std::move(streams[1].ours),
                        .error = std::move(streams[2].ours)};
}

std::expected<void, ReadStop> read_to_end(const FileDescriptor& pipe, std::string& into,
                                          ChildProcess::Deadline deadline) {
    std::array<char, 65536> chunk;
    for (;;) {
        const auto readable = readable_before(pipe.get(), deadline);
        if (!readable) {
            return std::unexpected(ReadStop::failed);
        }
        if (!*readable) {
            return std::unexpected(ReadStop::deadline_passed);
        }
        const ssize_t count = ::read(pipe.get(), chunk.data(), chunk.size());
        if (count == 0) {
            return {};
        }
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return std::unexpected(ReadStop::failed);
        }
        into.append(chunk.data(), std::size_t(count));
    }
}

} // namespace webshell
