#pragma once

#include "webshell/linux/file_descriptor.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace webshell {

// Where one of a child's standard streams leads.
enum class ChildStream { null_device, pipe };

// What to start: the program is run as given, never looked up on PATH.
struct ChildLaunch {
    std::filesystem::path program{};
    // The arguments after the program's own name, which is the program path.
    std::vector<std::string> arguments{};
    // "NAME=value" entries; none keeps this process's own environment.
    std::optional<std::vector<std::string>> environment{};
    // None keeps this process's own working directory.
    std::optional<std::filesystem::path> working_directory{};
    ChildStream input = ChildStream::null_device;
    ChildStream output = ChildStream::null_device;
    ChildStream error = ChildStream::null_device;
};

// How a child ended: the exit code when it exited, else the signal that ended it.
struct ChildExit {
    std::optional<int> code;
    int signal = 0;

    bool operator==(const ChildExit&) const = default;
};

// A started child process that leads a process group of its own (start_child makes it so). It is killed with
// its group and reaped with its owner when it still runs then, so that it never outlives the program
// unnoticed nor stays a zombie. Its end is only looked at, never collected, before its owner goes: so its id,
// and with it the id of its group, cannot be given to another process while the owner may still signal it.
// `kill` may be called from any thread, also while another thread waits; the other calls come from one thread
// at a time.
class ChildProcess {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    ChildProcess(pid_t id, FileDescriptor process) : m_id(id), m_process(std::move(process)) {}
    ChildProcess(ChildProcess&&) noexcept = default;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess();

    pid_t id() const { return m_id; }

    // How the child ended, once a wait has seen it.
    const std::optional<ChildExit>& exit() const { return m_exit; }

    // How the child ended if it has, without waiting; none while it runs.
    std::expected<std::optional<ChildExit>, std::string> try_wait();

    // Waits until the child ends or the deadline passes; none when the deadline passed first.
    std::expected<std::optional<ChildExit>, std::string> wait_until(Deadline deadline);

    // Waits for the child's end however long it takes.
    std::expected<ChildExit, std::string> wait();

    // Sends SIGKILL to the child and every process of its group: what the child started goes with it, also
    // after the child itself has ended. Errors are of no interest: a group that is gone needs no signal.
    void kill() const;

    // A second descriptor of the child that becomes readable once the child has ended, for a wait in another
    // thread (with poll) that must also notice the end while this owner keeps the child.
    std::expected<FileDescriptor, std::string> end_notice() const;

private:
    void kill_and_reap();

    pid_t m_id;
    FileDescriptor m_process;
    std::optional<ChildExit> m_exit;
};

// A started child with our ends of the pipes that it was given; a stream that leads to the null device has
// an empty descriptor here. Every descriptor is close-on-exec.
struct StartedChild {
    ChildProcess process;
    FileDescriptor input;
    FileDescriptor output;
    FileDescriptor error;
};

// Starts the child in a session of its own (so that an interactive shell cannot take over the terminal that
// we were started from), with default signal handling and an empty signal mask, and with no descriptor of
// ours beyond its three standard streams. The error names the failing step and the system's reason; a
// program that cannot be run (missing, not executable, a bad working directory) fails here.
std::expected<StartedChild, std::string> start_child(const ChildLaunch& launch);

// Why `read_to_end` stopped before the end of the pipe.
enum class ReadStop { deadline_passed, failed };

// Appends what the pipe gives to `into` until its writers have all closed it, or until the deadline passes;
// what was read before a stop stays in `into`.
std::expected<void, ReadStop> read_to_end(const FileDescriptor& pipe, std::string& into,
                                          ChildProcess::Deadline deadline = ChildProcess::Deadline::max());

} // namespace webshell
