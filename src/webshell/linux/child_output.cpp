#include "webshell/linux/child_output.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <unistd.h>

namespace webshell {
namespace {

using Clock = std::chrono::steady_clock;

constexpr short readable_events = POLLIN | POLLHUP | POLLERR;

} // namespace

std::expected<std::size_t, OutputEnd> ChildOutput::read(std::span<char> into) {
    for (;;) {
        std::array<pollfd, 2> watched{pollfd{.fd = m_pipe.get(), .events = POLLIN, .revents = 0},
                                      pollfd{.fd = m_end_notice.get(), .events = POLLIN, .revents = 0}};
        // Once the child has ended, only what the pipe holds right now is read: the child writes no more.
        const bool draining = m_drain_deadline.has_value();
        const int ready = ::poll(watched.data(), draining ? 1 : 2, draining ? 0 : -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(OutputEnd::read_failed);
        }
        // The end is noted also while the pipe has data, so that a leftover process that writes without
        // pause cannot keep the reading from ever seeing it.
        if (!draining && (watched[1].revents & readable_events) != 0) {
            m_drain_deadline = Clock::now() + m_drain_limit;
        }
        if ((watched[0].revents & readable_events) == 0) {
            if (m_drain_deadline) {
                return std::unexpected(OutputEnd::child_ended);
            }
            continue;
        }
        if (m_drain_deadline && Clock::now() >= *m_drain_deadline) {
            return std::unexpected(OutputEnd::child_ended);
        }
        const ssize_t count = ::read(m_pipe.get(), into.data(), into.size());
        if (count > 0) {
            return std::size_t(count);
        }
        if (count == 0) {
            return std::unexpected(OutputEnd::end_of_file);
        }
        if (errno != EINTR && errno != EAGAIN) {
            return std::unexpected(OutputEnd::read_failed);
        }
    }
}

bool ChildOutput::wait_for_child_end(Clock::time_point deadline) const {
    if (!m_end_notice.is_open()) {
        return false;
    }
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd watched{.fd = m_end_notice.get(), .events = POLLIN, .revents = 0};
        const int ready = ::poll(&watched, 1, int(std::clamp<decltype(left)>(left, 0, INT_MAX)));
        if (ready > 0) {
            return true;
        }
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

} // namespace webshell
