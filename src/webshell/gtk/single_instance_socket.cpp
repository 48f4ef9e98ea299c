#include "webshell/gtk/single_instance_socket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace webshell::gtk {
namespace {

// A file descriptor closed with its owner.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~Fd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

std::pair<sockaddr_un, socklen_t> socket_address(std::string_view name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A leading NUL byte makes the name abstract: nothing on disk, gone with the process that held it.
    const auto length = std::min(name.size(), sizeof(address.sun_path) - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    return {address, socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length)};
}

bool peer_is_same_user(int fd) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == getuid();
}

std::string errno_text(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const auto sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        data.remove_prefix(std::size_t(sent));
    }
    return true;
}

bool timed_out(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS;
}

// Gives the socket's blocking calls what is left until `deadline` (at least a millisecond: zero would mean
// no limit).
void limit_blocking_calls(int fd, std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    const auto left =
        std::max(duration_cast<microseconds>(deadline - steady_clock::now()), microseconds(1000));
    const timeval timeout{time_t(left.count() / 1'000'000), suseconds_t(left.count() % 1'000'000)};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
}

enum class HandOver {
    confirmed,
    // The holder refused or dropped the connection unconfirmed: it was ending, or is gone.
    holder_gone,
    // The holder took the connection but did not confirm before the deadline.
    unanswered,
};

// Hands the launch to the instance that listens and waits for its confirmation until `deadline`. Every
// blocking step is bounded: a stopped holder still queues connections and buffers what is sent, then never
// answers.
std::expected<HandOver, std::string> hand_over(const sockaddr_un& address, socklen_t length,
                                               const SecondLaunch& launch,
                                               std::chrono::steady_clock::time_point deadline) {
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        return std::unexpected(errno_text("socket"));
    }
    limit_blocking_calls(fd.get(), deadline);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        if (timed_out(errno)) {
            return HandOver::unanswered;
        }
        if (errno == ECONNREFUSED) {
            return HandOver::holder_gone;
        }
        return std::unexpected(errno_text("connect"));
    }
    if (!peer_is_same_user(fd.get())) {
        return std::unexpected("the single-instance name is held by another user");
    }
    limit_blocking_calls(fd.get(), deadline);
    if (!send_all(fd.get(), encode_second_launch(launch)) || ::shutdown(fd.get(), SHUT_WR) != 0) {
        return timed_out(errno) ? HandOver::unanswered : HandOver::holder_gone;
    }
    limit_blocking_calls(fd.get(), deadline);
    char ack = 0;
    for (;;) {
        const auto received = ::recv(fd.get(), &ack, 1, 0);
        if (received == 1) {
            return HandOver::confirmed;
        }
        if (received < 0 && errno == EINTR) {
            continue;
        }
        return received < 0 && timed_out(errno) ? HandOver::unanswered : HandOver::holder_gone;
    }
}

} // namespace

struct SingleInstanceSocket::Connection {
    Fd fd;
    unsigned watch = 0;
    std::string received;
    SingleInstanceSocket* owner = nullptr;
};

SingleInstanceSocket::SingleInstanceSocket(Key, int fd) : m_fd(fd) {}

SingleInstanceSocket::~SingleInstanceSocket() {
    for (auto& [fd, connection] : m_connections) {
        g_source_remove(connection->watch);
    }
    if (m_watch != 0) {
        g_source_remove(m_watch);
    }
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

std::expected<std::pair<SingleInstanceSocket::Claim, std::unique_ptr<SingleInstanceSocket>>, std::string>
SingleInstanceSocket::claim(std::string_view name, const SecondLaunch& launch,
                            std::chrono::milliseconds confirm_within) {
    const auto [address, length] = socket_address(name);
    const auto deadline = std::chrono::steady_clock::now() + confirm_within;
    // Two tries: a first instance that was just ending may have released the name between bind and connect.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (fd.get() < 0) {
            return std::unexpected(errno_text("socket"));
        }
        if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) {
            if (::listen(fd.get(), 16) != 0) {
                return std::unexpected(errno_text("listen"));
            }
            return std::pair{Claim::first_instance,
                             std::make_unique<SingleInstanceSocket>(Key{}, fd.release())};
        }
        if (errno != EADDRINUSE) {
            return std::unexpected(errno_text("bind"));
        }
        auto handed = hand_over(address, length, launch, deadline);
        if (!handed) {
            return std::unexpected(handed.error());
        }
        if (*handed == HandOver::confirmed) {
            return std::pair{Claim::handed_over, std::unique_ptr<SingleInstanceSocket>()};
        }
        if (*handed == HandOver::unanswered) {
            return std::pair{Claim::unanswered, std::unique_ptr<SingleInstanceSocket>()};
        }
    }
    // Still held, yet nobody accepts on it: not an instance of ours that could take the launch.
    return std::unexpected("the single-instance name is held but refuses connections");
}

void SingleInstanceSocket::listen(std::function<void(const SecondLaunch&)> deliver) {
    m_deliver = std::move(deliver);
    m_watch = g_unix_fd_add(m_fd, G_IO_IN,
                            reinterpret_cast<GUnixFDSourceFunc>(&SingleInstanceSocket::on_incoming), this);
}

int SingleInstanceSocket::on_incoming(int fd, unsigned, void* self_pointer) {
    auto& self = *static_cast<SingleInstanceSocket*>(self_pointer);
    Fd accepted(::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (accepted.get() < 0 || !peer_is_same_user(accepted.get())) {
        return G_SOURCE_CONTINUE;
    }
    auto connection = std::make_unique<Connection>();
    connection->owner = &self;
    const int connection_fd = accepted.get();
    connection->fd = std::move(accepted);
    connection->watch = g_unix_fd_add(connection_fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                      reinterpret_cast<GUnixFDSourceFunc>(&SingleInstanceSocket::on_readable),
                                      connection.get());
    self.m_connections.emplace(connection_fd, std::move(connection));
    return G_SOURCE_CONTINUE;
}

int SingleInstanceSocket::on_readable(int fd, unsigned, void* connection_pointer) {
    auto& connection = *static_cast<Connection*>(connection_pointer);
    auto& self = *connection.owner;
    char buffer[4096];
    for (;;) {
        const auto received = ::recv(fd, buffer, sizeof(buffer), 0);
        if (received > 0) {
            connection.received.append(buffer, std::size_t(received));
            if (connection.received.size() > max_second_launch_message) {
                self.finish(fd);
                return G_SOURCE_REMOVE;
            }
            continue;
        }
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return G_SOURCE_CONTINUE;
        }
        break;
    }
    // The peer has sent everything: confirm, then act on it, unless the peer has given up waiting and gone.
    const auto launch = decode_second_launch(connection.received);
    const bool confirmed = launch && send_all(fd, "1");
    self.finish(fd);
    if (confirmed && self.m_deliver) {
        self.m_deliver(*launch);
    }
    return G_SOURCE_REMOVE;
}

void SingleInstanceSocket::finish(int fd) {
    // The connection's watch ends with the G_SOURCE_REMOVE that the caller returns.
    m_connections.erase(fd);
}

} // namespace webshell::gtk
