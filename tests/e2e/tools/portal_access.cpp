// The access dialog of a desktop portal backend, for the Wayland session of the end-to-end tests: Debian 12's
// desktop portal offers its screenshot interface only when some backend implements the access dialog, and
// the wlroots backend does not. This one owns a backend name of its own on the session bus and grants every
// request without showing anything, as a user who always clicks "Allow" would.
//
// Usage: portal_access   (on the bus of DBUS_SESSION_BUS_ADDRESS; prints "ready" once it owns the name, ends
// on SIGTERM or SIGINT, or with status 1 when the name cannot be had)
#include <cstdio>
#include <gio/gio.h>
#include <glib-unix.h>
#include <string_view>

namespace {

// The name that the portal's description file for this backend (written by wayland-session.sh) gives.
constexpr const char* bus_name = "org.freedesktop.impl.portal.desktop.kestmortest";
constexpr const char* object_path = "/org/freedesktop/portal/desktop";
constexpr const char* interface_xml = R"(<node>
  <interface name="org.freedesktop.impl.portal.Access">
    <method name="AccessDialog">
      <arg direction="in" type="o"/><arg direction="in" type="s"/><arg direction="in" type="s"/>
      <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="s"/>
      <arg direction="in" type="a{sv}"/>
      <arg direction="out" type="u"/><arg direction="out" type="a{sv}"/>
    </method>
  </interface>
</node>)";

struct Backend {
    GMainLoop* loop = nullptr;
    int status = 0;
};

void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
             GDBusMethodInvocation* invocation, gpointer) {
    if (std::string_view(method) == "AccessDialog") {
        // Response 0: granted, with no choices made.
        g_dbus_method_invocation_return_value(
            invocation,
            g_variant_new("(u@a{sv})", 0u, g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)));
        return;
    }
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               method);
}

void on_name_acquired(GDBusConnection*, const char*, gpointer) {
    std::puts("ready");
    std::fflush(stdout);
}

void on_name_lost(GDBusConnection*, const char*, gpointer data) {
    auto* backend = static_cast<Backend*>(data);
    std::fprintf(stderr, "portal_access: could not own %s\n", bus_name);
    backend->status = 1;
    g_main_loop_quit(backend->loop);
}

gboolean on_signal(gpointer data) {
    g_main_loop_quit(static_cast<Backend*>(data)->loop);
    return G_SOURCE_REMOVE;
}

} // namespace

int main() {
    // g_autoptr releases each GLib object when main returns, whichever way it does.
    g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
    Backend backend{loop};

    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    g_autoptr(GDBusNodeInfo) node = bus ? g_dbus_node_info_new_for_xml(interface_xml, &error) : nullptr;
    if (!node) {
        std::fprintf(stderr, "portal_access: %s\n", error ? error->message : "no session bus");
        return 1;
    }
    const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
    if (!g_dbus_connection_register_object(bus, object_path, node->interfaces[0], &vtable, &backend, nullptr,
                                           &error)) {
        std::fprintf(stderr, "portal_access: %s\n", error->message);
        return 1;
    }
    const guint owner = g_bus_own_name_on_connection(bus, bus_name, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                                     on_name_acquired, on_name_lost, &backend, nullptr);
    g_unix_signal_add(SIGTERM, on_signal, &backend);
    g_unix_signal_add(SIGINT, on_signal, &backend);
    g_main_loop_run(loop);
    g_bus_unown_name(owner);
    return backend.status;
}
