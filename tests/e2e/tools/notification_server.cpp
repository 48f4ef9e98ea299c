// A notification server for a test session bus: owns org.freedesktop.Notifications and answers its calls
// the way a desktop's server does, without showing anything. Notification clients ask the server who it
// is before they send a notification, so a bus without any server never carries a Notify call; with this
// one, the calls can be watched on the bus (dbus-monitor) exactly as the program sends them.
//
// Usage: notification_server [--hold]   (on the bus of DBUS_SESSION_BUS_ADDRESS; prints "ready" once it owns
// the name, ends on SIGTERM or SIGINT, or with status 1 when the name cannot be had). With --hold it takes
// Notify calls and never answers them, like a server that hangs.
#include <cstdio>
#include <gio/gio.h>
#include <glib-unix.h>
#include <string_view>

namespace {

constexpr const char* bus_name = "org.freedesktop.Notifications";
constexpr const char* object_path = "/org/freedesktop/Notifications";
constexpr const char* interface_xml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetServerInformation">
      <arg direction="out" type="s"/><arg direction="out" type="s"/>
      <arg direction="out" type="s"/><arg direction="out" type="s"/>
    </method>
    <method name="GetCapabilities"><arg direction="out" type="as"/></method>
    <method name="Notify">
      <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/>
      <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="as"/>
      <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/>
      <arg direction="out" type="u"/>
    </method>
    <method name="CloseNotification"><arg direction="in" type="u"/></method>
  </interface>
</node>)";

struct Server {
    GMainLoop* loop = nullptr;
    bool hold = false;
    guint last_id = 0;
    int status = 0;
};

void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* server = static_cast<Server*>(data);
    const std::string_view name(method);
    if (name == "GetServerInformation") {
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(ssss)", "kestmor-test", "kestmor", "1", "1.2"));
    } else if (name == "GetCapabilities") {
        const char* capabilities[] = {"body", nullptr};
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(^as)", const_cast<char**>(capabilities)));
    } else if (name == "Notify" && server->hold) {
        // Kept unanswered for as long as the server runs; the caller's own timeout is all that ends it.
        g_object_ref(invocation);
    } else if (name == "Notify") {
        guint replaces = 0;
        g_variant_get_child(parameters, 1, "u", &replaces);
        const guint id = replaces != 0 ? replaces : ++server->last_id;
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else {
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

void on_name_acquired(GDBusConnection*, const char*, gpointer) {
    std::puts("ready");
    std::fflush(stdout);
}

void on_name_lost(GDBusConnection*, const char*, gpointer data) {
    auto* server = static_cast<Server*>(data);
    std::fprintf(stderr, "notification_server: could not own %s\n", bus_name);
    server->status = 1;
    g_main_loop_quit(server->loop);
}

gboolean on_signal(gpointer data) {
    g_main_loop_quit(static_cast<Server*>(data)->loop);
    return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char** argv) {
    // g_autoptr releases each GLib object when main returns, whichever way it does.
    g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
    Server server{loop};
    server.hold = argc > 1 && std::string_view(argv[1]) == "--hold";

    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    g_autoptr(GDBusNodeInfo) node = bus ? g_dbus_node_info_new_for_xml(interface_xml, &error) : nullptr;
    if (!node) {
        std::fprintf(stderr, "notification_server: %s\n", error ? error->message : "no session bus");
        return 1;
    }
    const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
    if (!g_dbus_connection_register_object(bus, object_path, node->interfaces[0], &vtable, &server, nullptr,
                                           &error)) {
        std::fprintf(stderr, "notification_server: %s\n", error->message);
        return 1;
    }
    const guint owner = g_bus_own_name_on_connection(bus, bus_name, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                                     on_name_acquired, on_name_lost, &server, nullptr);
    g_unix_signal_add(SIGTERM, on_signal, &server);
    g_unix_signal_add(SIGINT, on_signal, &server);
    g_main_loop_run(loop);
    g_bus_unown_name(owner);
    return server.status;
}
