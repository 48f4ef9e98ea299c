#include "webshell/linux/pipe_write.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <sys/uio.h>

namespace webshell {
namespace {

// Blocks SIGPIPE in this thread while it lives. A SIGPIPE that a write raises stays pending on the thread
// (the kernel directs it at the writer) and is taken away before the old mask comes back, unless one was
// pending already, which then belongs to someone else.
class SigpipeBlocked {
public:
    SigpipeBlocked() {
        sigemptyset(&m_sigpipe);
        sigaddset(&m_sigpipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_was_pending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_sigpipe, &m_previous);
    }
    ~SigpipeBlocked() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
    SigpipeBlocked(const SigpipeBlocked&) = delete;
    SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;

    void take_raised() {
        if (m_was_pending) {
            return;
        }
        const timespec no_wait{};
        while (sigtimedwait(&m_sigpipe, nullptr, &no_wait) == -1 && errno == EINTR) {
        }
    }

private:
    sigset_t m_sigpipe;
    sigset_t m_previous;
    bool m_was_pending = false;
};

// As many pieces as one write takes here; callers hand over at most a few.
constexpr std::size_t max_pieces = 8;

} // namespace

std::expected<std::size_t, int> write_to_pipe(int fd, std::span<const std::string_view> pieces) {
    std::array<iovec, max_pieces> vectors{};
    std::size_t count = 0;
    for (const auto piece : pieces) {
        if (!piece.empty() && count < vectors.size()) {
            vectors[count++] = {const_cast<char*>(piece.data()), piece.size()};
        }
    }
    if (count == 0) {
        return 0;
    }
    std::size_t asked = 0;
    for (std::size_t index = 0; index < count; ++index) {
        asked += vectors[index].iov_len;
    }
    SigpipeBlocked blocked;
    for (;;) {
        const ssize_t written = ::writev(fd, vectors.data(), int(count));
        if (written >= 0) {
            // A reader that goes away in the middle of a write raises SIGPIPE although some bytes went out.
            if (std::size_t(written) < asked) {
                blocked.take_raised();
            }
            return std::size_t(written);
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error == EPIPE) {
            blocked.take_raised();
        }
        return std::unexpected(error);
    }
}

} // namespace webshell
