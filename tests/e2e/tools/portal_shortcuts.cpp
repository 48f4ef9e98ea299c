// A desktop portal for a test session bus that offers global shortcuts the way a Wayland desktop's portal
// does, without any keyboard: it owns org.freedesktop.portal.Desktop (taking it over from a portal that
// runs already), answers CreateSession and BindShortcuts through the Response signal of their request
// objects, and emits Activated and Deactivated when the test asks for a press.
//
// Usage: portal_shortcuts   (on the bus of DBUS_SESSION_BUS_ADDRESS). It prints, one line each:
//   ready                                        once it owns the name
//   session <session path>                       for each session made
//   bind <session path>\t<id>\t<preferred trigger>\t<description>   for each shortcut bound
// and reads lines from its standard input: "press <id>" emits Activated and then Deactivated for that
// shortcut in the newest session that bound it. It ends on SIGTERM or SIGINT, or with status 1 when the
// name cannot be had.
#include <cstdio>
#include <gio/gio.h>
#include <glib-unix.h>
#include <map>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

constexpr const char* bus_name = "org.freedesktop.portal.Desktop";
constexpr const char* object_path = "/org/freedesktop/portal/desktop";
constexpr const char* interface_name = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* interface_xml = R"xml(<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg direction="in" type="a{sv}"/><arg direction="out" type="o"/>
    </method>
    <method name="BindShortcuts">
      <arg direction="in" type="o"/><arg direction="in" type="a(sa{sv})"/><arg direction="in" type="s"/>
      <arg direction="in" type="a{sv}"/><arg direction="out" type="o"/>
    </method>
    <signal name="Activated">
      <arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)xml";

struct Portal {
    GMainLoop* loop = nullptr;
    GDBusConnection* bus = nullptr;
    // Each shortcut id with the newest session that bound it.
    std::map<std::string, std::string> bound;
    std::string input;
    int status = 0;
};

// The path of a request or session object as the caller computes it: its unique name without ":" and
// with "." as "_", then its token.
std::string handle_path(const char* kind, const char* sender, const char* token) {
    std::string name(sender[0] == ':' ? sender + 1 : sender);
    for (char& c : name) {
        if (c == '.') {
            c = '_';
        }
    }
    return std::string(object_path) + "/" + kind + "/" + name + "/" + token;
}

std::string option_text(GVariant* options, const char* key) {
    const char* value = nullptr;
    return g_variant_lookup(options, key, "&s", &value) ? value : "";
}

void respond(GDBusConnection* bus, const char* caller, const std::string& request, GVariant* results) {
    g_dbus_connection_emit_signal(bus, caller, request.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(u@a{sv})", 0u, results), nullptr);
}

void on_call(GDBusConnection* bus, const char* sender, const char*, const char*, const char* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* portal = static_cast<Portal*>(data);
    const std::string_view name(method);
    if (name == "CreateSession") {
        g_autoptr(GVariant) options = g_variant_get_child_value(parameters, 0);
        const std::string request =
            handle_path("request", sender, option_text(options, "handle_token").c_str());
        const std::string session =
            handle_path("session", sender, option_text(options, "session_handle_token").c_str());
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
        std::printf("session %s\n", session.c_str());
        std::fflush(stdout);
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(session.c_str()));
        respond(bus, sender, request, g_variant_builder_end(&results));
    } else if (name == "BindShortcuts") {
        const char* session = nullptr;
        g_autoptr(GVariantIter) shortcuts = nullptr;
        const char* parent = nullptr;
        g_autoptr(GVariant) options = nullptr;
        g_variant_get(parameters, "(&oa(sa{sv})&s@a{sv})", &session, &shortcuts, &parent, &options);
        const std::string request =
            handle_path("request", sender, option_text(options, "handle_token").c_str());
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
        GVariantBuilder bound;
        g_variant_builder_init(&bound, G_VARIANT_TYPE("a(sa{sv})"));
        const char* id = nullptr;
        GVariant* details = nullptr;
        while (g_variant_iter_next(shortcuts, "(&s@a{sv})", &id, &details)) {
            const std::string trigger = option_text(details, "preferred_trigger");
            std::printf("bind %s\t%s\t%s\t%s\n", session, id, trigger.c_str(),
                        option_text(details, "description").c_str());
            portal->bound[id] = session;
            GVariantBuilder shown;
            g_variant_builder_init(&shown, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&shown, "{sv}", "description",
                                  g_variant_new_string(option_text(details, "description").c_str()));
            g_variant_builder_add(&shown, "{sv}", "trigger_description",
                                  g_variant_new_string(trigger.c_str()));
            g_variant_builder_add(&bound, "(sa{sv})", id, &shown);
            g_variant_unref(details);
        }
        std::fflush(stdout);
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&results, "{sv}", "shortcuts", g_variant_builder_end(&bound));
        respond(bus, sender, request, g_variant_builder_end(&results));
    } else {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                   method);
    }
}

GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* property,
                          GError** error, gpointer) {
    if (std::string_view(property) == "version") {
        return g_variant_new_uint32(1);
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
}

void press(Portal& portal, const std::string& id) {
    const auto found = portal.bound.find(id);
    if (found == portal.bound.end()) {
        std::fprintf(stderr, "portal_shortcuts: no session bound %s\n", id.c_str());
        return;
    }
    const guint64 now = guint64(g_get_monotonic_time() / 1000);
    for (const char* signal : {"Activated", "Deactivated"}) {
        g_dbus_connection_emit_signal(portal.bus, nullptr, object_path, interface_name, signal,
                                      g_variant_new("(ost@a{sv})", found->second.c_str(), id.c_str(), now,
                                                    g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                                      nullptr);
    }
    g_dbus_connection_flush_sync(portal.bus, nullptr, nullptr);
    std::printf("pressed %s\n", id.c_str());
    std::fflush(stdout);
}

gboolean on_input(gint fd, GIOCondition, gpointer data) {
    auto* portal = static_cast<Portal*>(data);
    char chunk[512];
    const ssize_t count = read(fd, chunk, sizeof chunk);
    if (count <= 0) {
        // The test closed its end: nothing more will be asked.
        return G_SOURCE_REMOVE;
    }
    portal->input.append(chunk, std::size_t(count));
    for (auto end = portal->input.find('\n'); end != std::string::npos; end = portal->input.find('\n')) {
        const std::string line = portal->input.substr(0, end);
        portal->input.erase(0, end + 1);
        if (line.starts_with("press ")) {
            press(*portal, line.substr(6));
        }
    }
    return G_SOURCE_CONTINUE;
}

void on_name_acquired(GDBusConnection*, const char*, gpointer) {
    std::puts("ready");
    std::fflush(stdout);
}

void on_name_lost(GDBusConnection*, const char*, gpointer data) {
    auto* portal = static_cast<Portal*>(data);
    std::fprintf(stderr, "portal_shortcuts: could not own %s\n", bus_name);
    portal->status = 1;
    g_main_loop_quit(portal->loop);
}

gboolean on_signal(gpointer data) {
    g_main_loop_quit(static_cast<Portal*>(data)->loop);
    return G_SOURCE_REMOVE;
}

} // namespace

int main() {
    // g_autoptr releases each GLib object when main returns, whichever way it does.
    g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    g_autoptr(GDBusNodeInfo) node = bus ? g_dbus_node_info_new_for_xml(interface_xml, &error) : nullptr;
    if (!node) {
        std::fprintf(stderr, "portal_shortcuts: %s\n", error ? error->message : "no session bus");
        return 1;
    }
    Portal portal;
    portal.loop = loop;
    portal.bus = bus;
    const GDBusInterfaceVTable vtable{on_call, on_get_property, nullptr, {}};
    if (!g_dbus_connection_register_object(bus, object_path, node->interfaces[0], &vtable, &portal, nullptr,
                                           &error)) {
        std::fprintf(stderr, "portal_shortcuts: %s\n", error->message);
        return 1;
    }
    const guint owner = g_bus_own_name_on_connection(
        bus, bus_name,
        GBusNameOwnerFlags(G_BUS_NAME_OWNER_FLAGS_REPLACE | G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE),
        on_name_acquired, on_name_lost, &portal, nullptr);
    g_unix_fd_add(0, G_IO_IN, on_input, &portal);
    g_unix_signal_add(SIGTERM, on_signal, &portal);
    g_unix_signal_add(SIGINT, on_signal, &portal);
    g_main_loop_run(loop);
    g_bus_unown_name(owner);
    return portal.status;
}
