#pragma once

#include "webshell/core/second_launch.h"

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace webshell::gtk {

// The single-instance guard: an abstract Unix socket whose name stands for the user and the desktop session
// (see single_instance_name). The first instance binds it and listens; a later launch finds it taken, hands
// its command line over and ends. Needs no session bus, so it works on a bare X server as well. Only a peer
// running as the same user is listened to or handed to.
class SingleInstanceSocket {
public:
    enum class Claim {
        first_instance,
        handed_over,
        // The name is held by this user's instance, which did not confirm the launch in time (it hangs or is
        // stopped). Starting anyway would make a second full instance beside it.
        unanswered,
    };

    // Only claim() makes one.
    struct Key {
        explicit Key() = default;
    };
    SingleInstanceSocket(Key, int fd);
    ~SingleInstanceSocket();
    SingleInstanceSocket(const SingleInstanceSocket&) = delete;
    SingleInstanceSocket& operator=(const SingleInstanceSocket&) = delete;

    // Claims the abstract name `name` for this process, or hands `launch` to the instance that holds it and
    // waits at most `confirm_within` for its confirmation. With an error (the name cannot be bound, or
    // another user holds it) the program runs on without the guard.
    static std::expected<std::pair<Claim, std::unique_ptr<SingleInstanceSocket>>, std::string>
    claim(std::string_view name, const SecondLaunch& launch, std::chrono::milliseconds confirm_within);

    // Starts delivering later launches, on the main thread, through the default GLib main context. A launch
    // is delivered only when its confirmation could still be sent: a launching process that gave up waiting
    // and went has told its user that it did not start, so nothing happens for it.
    void listen(std::function<void(const SecondLaunch&)> deliver);

private:
    struct Connection;
    static int on_incoming(int fd, unsigned condition, void* self);
    static int on_readable(int fd, unsigned condition, void* connection);
    void finish(int fd);

    int m_fd = -1;
    unsigned m_watch = 0;
    std::function<void(const SecondLaunch&)> m_deliver;
    std::map<int, std::unique_ptr<Connection>> m_connections;
};

} // namespace webshell::gtk
