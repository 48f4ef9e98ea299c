#pragma once

#include "webshell/linux/file_descriptor.h"

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>

namespace webshell {

// Why the reading of a child's output stopped.
enum class OutputEnd {
    // Every writer has closed the pipe.
    end_of_file,
    // The child has ended and its pipe had nothing more to give, or kept giving for longer than the drain
    // limit: what the child itself wrote has been read, and what it left running holds the pipe open.
    child_ended,
    read_failed,
};

// Reads one output pipe of a child until the end of the child, not only until the end of the pipe: a
// process that the child started may keep the pipe open long after the child itself has gone, and the
// reader must not wait for it. Once the child's end notice (ChildProcess::end_notice) is readable, everything
// that the child wrote is in the pipe already; the reading takes what the pipe holds, for at most the drain
// limit, and ends.
class ChildOutput {
public:
    ChildOutput(FileDescriptor pipe, FileDescriptor end_notice, std::chrono::milliseconds drain_limit)
        : m_pipe(std::move(pipe)), m_end_notice(std::move(end_notice)), m_drain_limit(drain_limit) {}
    // A pipe with no child to watch, read until its writers have closed it.
    explicit ChildOutput(FileDescriptor pipe) : ChildOutput(std::move(pipe), {}, {}) {}

    // Reads what the pipe has, waiting until it has something; the number of bytes read (never 0), or why the
    // reading ended. Interrupted waits and reads are repeated.
    std::expected<std::size_t, OutputEnd> read(std::span<char> into);

    // Closes the pipe, so that a writer that is still there learns that nobody reads any more.
    void close() { m_pipe.reset(); }

    // Waits until the child has ended or the deadline passes; answers whether it has ended. Without a child
    // to watch, it answers false at once.
    bool wait_for_child_end(std::chrono::steady_clock::time_point deadline) const;

private:
    FileDescriptor m_pipe;
    FileDescriptor m_end_notice;
    std::chrono::milliseconds m_drain_limit;
    // Set once the child's end has been seen.
    std::optional<std::chrono::steady_clock::time_point> m_drain_deadline;
};

} // namespace webshell
