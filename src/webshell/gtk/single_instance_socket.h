#pragma once

#include "webshell/core/second_launch.h"

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace webshell::gtk {

// The single-instance guard: an abstract Unix socket named after the application identifier and the user id.
// The first instance binds it and listens; a later launch finds it taken, hands its command line over and
// ends. Needs no session bus, so it works on a bare X server as well. Only a peer running as the same user
// is listened to or handed to.
class SingleInstanceSocket {
public:
    enum class Claim { first_instance, handed_over };

    // Only claim() makes one.
    struct Key {
        explicit Key() = default;
    };
    SingleInstanceSocket(Key, int fd);
    ~SingleInstanceSocket();
    SingleInstanceSocket(const SingleInstanceSocket&) = delete;
    SingleInstanceSocket& operator=(const SingleInstanceSocket&) = delete;

    // Claims the name for this process, or hands `launch` to the instance that holds it. With an error the
    // program runs on without the guard.
    static std::expected<std::pair<Claim, std::unique_ptr<SingleInstanceSocket>>, std::string>
    claim(std::string_view identifier, const SecondLaunch& launch);

    // Starts delivering later launches, on the main thread, through the default GLib main context.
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
