#include "webshell/linux/single_instance_name.h"

#include <cstdint>
#include <cstdlib>

namespace webshell {
namespace {

// FNV-1a: stable across processes and builds, which is all a name needs; the socket's peer check, not the
// name, decides whom an instance trusts.
std::string hash_text(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325;
    for (const unsigned char byte : text) {
        hash = (hash ^ byte) * 0x100000001b3;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex(16, '0');
    for (auto position = hex.rbegin(); position != hex.rend(); ++position, hash >>= 4) {
        *position = digits[hash & 0xf];
    }
    return hex;
}

// "host:display.screen" as the X library reads it: ":0", ":0.0" and "unix:0" are one local server, while
// "host:10.0" keeps its host (a forwarded display is another server than the local ":10").
std::string normalised_x_display(std::string_view display) {
    const auto colon = display.rfind(':');
    if (colon == std::string_view::npos) {
        return std::string(display);
    }
    std::string_view host = display.substr(0, colon);
    std::string_view number = display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (host == "unix") {
        host = {};
    }
    return std::string(host) + ":" + std::string(number);
}

std::string session_text(const DesktopSession& session) {
    if (!session.x_display.empty()) {
        return "display=" + normalised_x_display(session.x_display);
    }
    if (!session.wayland_display.empty()) {
        return "wayland=" + session.wayland_display;
    }
    if (!session.session_bus_address.empty()) {
        return "bus=" + hash_text(session.session_bus_address);
    }
    return {};
}

std::string environment_value(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

DesktopSession desktop_session() {
    return {.x_display = environment_value("DISPLAY"),
            .wayland_display = environment_value("WAYLAND_DISPLAY"),
            .session_bus_address = environment_value("DBUS_SESSION_BUS_ADDRESS")};
}

std::string single_instance_name(std::string_view identifier, unsigned uid, const DesktopSession& session) {
    std::string name = std::string(identifier) + ".single-instance." + std::to_string(uid);
    if (const auto text = session_text(session); !text.empty()) {
        name += "." + text;
    }
    if (name.size() > max_abstract_socket_name) {
        const auto hash = hash_text(name);
        name.resize(max_abstract_socket_name - hash.size() - 1);
        name += "#" + hash;
    }
    return name;
}

} // namespace webshell
