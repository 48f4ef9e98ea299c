#include "computer/agent_input.h"

#include "webshell/core/diagnostics.h"
#include "webshell/linux/pipe_write.h"

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace kestmor {
namespace {

std::string system_text(int error_number) {
    return std::generic_category().message(error_number);
}

// One line on its way to the agent: its text, whose line feed is implied, and how many bytes of text and
// line feed have gone out.
struct QueuedLine {
    std::string text;
    std::size_t written = 0;

    bool complete() const { return written == text.size() + 1; }
};

// Writes what the pipe takes of the rest of the line now; answers the system's error number on a failure
// (EAGAIN when the pipe is full).
std::expected<void, int> write_some(int pipe, QueuedLine& line) {
    static constexpr std::string_view line_feed = "\n";
    const std::size_t text_left = line.written < line.text.size() ? line.text.size() - line.written : 0;
    const std::array<std::string_view, 2> pieces = {
        std::string_view(line.text).substr(line.text.size() - text_left), line_feed};
    const auto written = webshell::write_to_pipe(pipe, pieces);
    if (!written) {
        return std::unexpected(written.error());
    }
    line.written += *written;
    return {};
}

// How a writer's turn with one line ended.
enum class Turn { written, woken, failed };

} // namespace

struct AgentInput::State {
    std::mutex mutex;
    // Wakes a writer that waits for lines.
    std::condition_variable lines_queued;
    webshell::FileDescriptor pipe;
    // Wakes a writer that waits for room in the pipe (an eventfd, made with the writer).
    webshell::FileDescriptor wake;
    // The lines that did not fit at once, oldest first; the front one may be partly written.
    std::deque<QueuedLine> queue;
    // The bytes of the queued lines with their line feeds, the front one's whole.
    std::size_t queued_bytes = 0;
    bool writer_started = false;
    // The writer works on the front line outside the lock: until it is back, nobody else touches that line
    // or the pipe.
    bool writer_busy = false;
    bool closed = false;

    void drop_queue_locked() {
        queue.clear();
        queued_bytes = 0;
    }

    // Drops the queue and closes the pipe, or leaves that to a busy writer, which is woken for it.
    void close_locked() {
        closed = true;
        if (writer_busy) {
            const std::uint64_t one = 1;
            (void)!::write(wake.get(), &one, sizeof one);
        } else {
            drop_queue_locked();
            pipe.reset();
        }
        lines_queued.notify_one();
    }

    std::expected<void, std::string> start_writer_locked(const std::shared_ptr<State>& self) {
        if (writer_started) {
            return {};
        }
        wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wake.is_open()) {
            return std::unexpected("eventfd: " + system_text(errno));
        }
        try {
            std::thread([self] { self->run_writer(); }).detach();
        } catch (const std::system_error& error) {
            return std::unexpected(std::string("thread: ") + error.what());
        }
        writer_started = true;
        return {};
    }

    // Writes the front line to its end, waiting for room in the pipe, unless woken by a close.
    Turn write_front(QueuedLine& line, int& error_number) {
        while (!line.complete()) {
            const auto written = write_some(pipe.get(), line);
            if (written) {
                continue;
            }
            if (written.error() != EAGAIN) {
                error_number = written.error();
                return Turn::failed;
            }
            std::array<pollfd, 2> waits = {pollfd{pipe.get(), POLLOUT, 0}, pollfd{wake.get(), POLLIN, 0}};
            if (::poll(waits.data(), waits.size(), -1) < 0 && errno != EINTR) {
                error_number = errno;
                return Turn::failed;
            }
            if (waits[1].revents != 0) {
                return Turn::woken;
            }
        }
        return Turn::written;
    }

    void run_writer() {
        std::unique_lock lock(mutex);
        for (;;) {
            lines_queued.wait(lock, [this] { return closed || !queue.empty(); });
            if (closed) {
                drop_queue_locked();
                pipe.reset();
                return;
            }
            QueuedLine& line = queue.front();
            writer_busy = true;
            lock.unlock();
            int error_number = 0;
            const Turn turn = write_front(line, error_number);
            lock.lock();
            writer_busy = false;
            if (turn == Turn::failed && !closed) {
                webshell::report("an agent's input failed (" + system_text(error_number) +
                                 "); the messages still queued for it are dropped");
                close_locked();
            }
            if (closed) {
                drop_queue_locked();
                pipe.reset();
                return;
            }
            if (turn == Turn::written) {
                queued_bytes -= queue.front().text.size() + 1;
                queue.pop_front();
            }
        }
    }
};

AgentInput::AgentInput(webshell::FileDescriptor pipe) : m_state(std::make_shared<State>()) {
    m_state->pipe = std::move(pipe);
    const int flags = ::fcntl(m_state->pipe.get(), F_GETFL);
    if (flags < 0 || ::fcntl(m_state->pipe.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
        // A blocking pipe could hold the caller of send for as long as the agent does not read.
        webshell::report("an agent's input cannot be made non-blocking (" + system_text(errno) +
                         "); it is closed");
        m_state->close_locked();
    }
}

AgentInput::~AgentInput() {
    close();
}

std::expected<void, std::string> AgentInput::send(std::string line) {
    State& state = *m_state;
    std::lock_guard lock(state.mutex);
    if (state.closed) {
        return std::unexpected(std::string(closed_input_error));
    }
    // An agent that does not read would otherwise make the program hold every line sent to it.
    if (!state.queue.empty() && state.queued_bytes + line.size() + 1 > max_waiting_input_bytes) {
        return std::unexpected(std::string(full_input_error));
    }
    QueuedLine queued{std::move(line)};
    if (state.queue.empty()) {
        // Nothing is waiting, so this line may go out ahead of the writer, as far as the pipe takes it.
        const auto written = write_some(state.pipe.get(), queued);
        if (!written && written.error() != EAGAIN) {
            state.close_locked();
            return std::unexpected(system_text(written.error()));
        }
        if (queued.complete()) {
            return {};
        }
    }
    state.queued_bytes += queued.text.size() + 1;
    state.queue.push_back(std::move(queued));
    if (auto started = state.start_writer_locked(m_state); !started) {
        webshell::report("an agent's input has no writer (" + started.error() + "); it is closed");
        state.close_locked();
        return std::unexpected(started.error());
    }
    state.lines_queued.notify_one();
    return {};
}

void AgentInput::close() {
    std::lock_guard lock(m_state->mutex);
    if (!m_state->closed) {
        m_state->close_locked();
    }
}

} // namespace kestmor
