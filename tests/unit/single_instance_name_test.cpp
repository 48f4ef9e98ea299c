/*
 * Tests single_instance_name, which builds a name from an identifier, a uid and the desktop
 * session. The X display, reduced to host and display number, takes precedence over Wayland, and
 * Wayland over the session bus address, which appears only as a 16-character hash; with none of
 * them the name ends at the uid. A name longer than max_abstract_socket_name is brought to exactly
 * that length and stays distinct.
 */
#include "webshell/linux/single_instance_name.h"

#include <gtest/gtest.h>

namespace {

using webshell::DesktopSession;
using webshell::single_instance_name;

constexpr std::string_view identifier = "com.kestmor.desktop";

std::string name_for(DesktopSession session, unsigned uid = 1000) {
    return single_instance_name(identifier, uid, session);
}

TEST(SingleInstanceName, NamesTheUserAndTheSession) {
    const std::string base = "com.kestmor.desktop.single-instance.1000";
    // Each expected name is the base with at most one session part appended; the default uid of
    // 1000 is the base's final segment.
    const std::vector<std::pair<DesktopSession, std::string>> cases = {
        {{.x_display = ":0"}, base + ".display=:0"},
        // The screen number does not make another session, nor does the local "unix" host.
        {{.x_display = ":0.0"}, base + ".display=:0"},
        {{.x_display = ":0.1"}, base + ".display=:0"},
        {{.x_display = "unix:0.0"}, base + ".display=:0"},
        {{.x_display = ":1"}, base + ".display=:1"},
        // A forwarded display keeps its host: it is another server than the local one of that number.
        {{.x_display = "host:10.0"}, base + ".display=host:10"},
        {{.x_display = "localhost:10"}, base + ".display=localhost:10"},
        // The X display decides when there is one (XWayland sets both).
        {{.x_display = ":0",
          .wayland_display = "wayland-0",
          .session_bus_address = "unix:path=/run/user/1000/bus"},
         base + ".display=:0"},
        {{.wayland_display = "wayland-1", .session_bus_address = "unix:path=/run/user/1000/bus"},
         base + ".wayland=wayland-1"},
        {{}, base},
    };
    for (const auto& [session, expected] : cases) {
        EXPECT_EQ(name_for(session), expected) << session.x_display << " " << session.wayland_display;
    }
    // A uid of 0 takes the place of 1000 in the name.
    EXPECT_EQ(name_for({.x_display = ":0"}, 0), "com.kestmor.desktop.single-instance.0.display=:0");
}

TEST(SingleInstanceName, HashesTheSessionBusAddress) {
    // Without a display, the bus address decides; each must give the prefix plus exactly 16
    // characters, the two must differ, and the same address must give the same name again.
    const auto first = name_for({.session_bus_address = "unix:path=/run/user/1000/bus"});
    const auto second =
        name_for({.session_bus_address = "unix:abstract=/tmp/dbus-Ab12,guid=0123456789abcdef"});
    const std::string prefix = "com.kestmor.desktop.single-instance.1000.bus=";
    for (const auto& name : {first, second}) {
        ASSERT_TRUE(name.starts_with(prefix)) << name;
        EXPECT_EQ(name.size(), prefix.size() + 16) << name;
    }
    EXPECT_NE(first, second);
    EXPECT_EQ(first, name_for({.session_bus_address = "unix:path=/run/user/1000/bus"}));
}

TEST(SingleInstanceName, StaysWithinTheSocketAddressAndDistinct) {
    // The 300 bytes of host push both names past the limit, and they differ only after those
    // bytes, so cutting them short must still tell them apart, which plain truncation would not.
    const std::string long_host(300, 'h');
    const auto first = name_for({.x_display = long_host + "a:0"});
    const auto second = name_for({.x_display = long_host + "b:0"});
    for (const auto& name : {first, second}) {
        EXPECT_EQ(name.size(), webshell::max_abstract_socket_name);
        EXPECT_TRUE(name.starts_with("com.kestmor.desktop.single-instance.1000.display=hhh")) << name;
    }
    EXPECT_NE(first, second);
    // A name that fits is left as it is, up to the last byte.
    const std::string base = "com.kestmor.desktop.single-instance.1000.wayland=";
    // The base plus fitting is exactly max_abstract_socket_name long and must be kept whole; one
    // more w must give a name of that length that differs from merely dropping the last byte.
    const std::string fitting(webshell::max_abstract_socket_name - base.size(), 'w');
    EXPECT_EQ(name_for({.wayland_display = fitting}), base + fitting);
    EXPECT_EQ(name_for({.wayland_display = fitting + "w"}).size(), webshell::max_abstract_socket_name);
    EXPECT_NE(name_for({.wayland_display = fitting + "w"}), base + fitting);
}

} // namespace
