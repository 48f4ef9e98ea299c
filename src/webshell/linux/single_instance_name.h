#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace webshell {

// What tells one desktop session of a user from another, as the environment gives it. Empty means unset.
struct DesktopSession {
    std::string x_display{};           // DISPLAY
    std::string wayland_display{};     // WAYLAND_DISPLAY
    std::string session_bus_address{}; // DBUS_SESSION_BUS_ADDRESS
};

// The session of this process, read from its environment.
DesktopSession desktop_session();

// The longest abstract socket name: sun_path's 108 bytes less the leading NUL that makes a name abstract.
inline constexpr std::size_t max_abstract_socket_name = 107;

// The name (without the leading NUL) of the abstract socket that one instance per user and desktop session
// holds. A launch on another display is another session and gets an instance of its own. The session is
// the X display (its screen number dropped, since every screen of a display belongs to one session), else
// the Wayland display, else a hash of the session bus address. A name that would not fit keeps its start
// and ends in a hash of the whole, so it stays distinct.
std::string single_instance_name(std::string_view identifier, unsigned uid, const DesktopSession& session);

} // namespace webshell
