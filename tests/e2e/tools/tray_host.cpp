// A tray for a test session bus: the watcher that tray items register with, and a host's clicks on them.
// A desktop's panel owns org.kde.StatusNotifierWatcher, takes the items that register there, calls their
// Activate when the user clicks an icon and shows their menus through com.canonical.dbusmenu; this tool
// does the same, each action on its own, so that a test can drive the program's tray item as a panel does.
//
// Usage (on the bus of DBUS_SESSION_BUS_ADDRESS):
//   tray_host serve          owns the watcher's name; prints "ready" once it has it, then "registered
//                            <service><path>" for every item that registers and "unregistered <service>"
//                            when that item's name leaves the bus; like a panel that keeps a menu on
//                            screen, it follows the menus' changes and prints "menu-property <id>
//                            <name> <value>" for each changed property of an entry; ends on SIGTERM or
//                            SIGINT, or with status 1 when the name cannot be had
//   tray_host activate X Y   calls Activate(X, Y) on the registered item, as a left click on its icon
//   tray_host secondary-activate X Y, tray_host context-menu X Y
//                            the same with SecondaryActivate (a middle click) and ContextMenu (a right
//                            click on a panel that leaves the menu to the item)
//   tray_host menu           prints the registered item's menu (GetLayout) as JSON: one object per entry,
//                            {"id", "properties", "children"}
//   tray_host click LABEL    sends "clicked" to the menu entry with that label, as a host does when the
//                            user chooses it, and prints when it sent it (epoch milliseconds), for a
//                            benchmark that times what the click starts
//   tray_host names          prints the names on the bus, one a line
// The actions use the first registered item and end with status 1, and a line on standard error, when
// there is none or a call fails.
#include <cstdio>
#include <cstdlib>
#include <gio/gio.h>
#include <glib-unix.h>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* menu_interface = "com.canonical.dbusmenu";
constexpr const char* default_item_path = "/StatusNotifierItem";
// Long enough for a loaded machine, short enough that a hung program fails the test instead of its time-out.
constexpr int call_timeout_ms = 5000;

constexpr const char* watcher_xml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

int fail(const std::string& message) {
    std::fprintf(stderr, "tray_host: %s\n", message.c_str());
    return 1;
}

// ---- serve ----

struct Registration {
    std::string service;
    std::string path;
    guint name_watch = 0;
};

struct Watcher {
    GMainLoop* loop = nullptr;
    GDBusConnection* bus = nullptr;
    std::vector<Registration> items;
    int status = 0;
};

void emit(Watcher& watcher, const char* signal, const std::string& entry) {
    g_dbus_connection_emit_signal(watcher.bus, nullptr, watcher_path, watcher_name, signal,
                                  g_variant_new("(s)", entry.c_str()), nullptr);
}

void on_item_vanished(GDBusConnection*, const char* name, gpointer data) {
    auto& watcher = *static_cast<Watcher*>(data);
    for (auto it = watcher.items.begin(); it != watcher.items.end(); ++it) {
        if (it->service == name) {
            g_bus_unwatch_name(it->name_watch);
            emit(watcher, "StatusNotifierItemUnregistered", it->service + it->path);
            std::printf("unregistered %s\n", name);
            std::fflush(stdout);
            watcher.items.erase(it);
            return;
        }
    }
}

// An item names itself by its bus name (at the protocol's usual path) or by an object path on the
// connection that calls.
void register_item(Watcher& watcher, const char* sender, const std::string& service_or_path) {
    Registration item;
    if (service_or_path.starts_with('/')) {
        item.service = sender;
        item.path = service_or_path;
    } else {
        item.service = service_or_path;
        item.path = default_item_path;
    }
    for (const auto& known : watcher.items) {
        if (known.service == item.service && known.path == item.path) {
            return;
        }
    }
    item.name_watch =
        g_bus_watch_name_on_connection(watcher.bus, item.service.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       nullptr, on_item_vanished, &watcher, nullptr);
    std::printf("registered %s%s\n", item.service.c_str(), item.path.c_str());
    std::fflush(stdout);
    emit(watcher, "StatusNotifierItemRegistered", item.service + item.path);
    watcher.items.push_back(std::move(item));
}

void on_watcher_call(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto& watcher = *static_cast<Watcher*>(data);
    if (std::string_view(method) == "RegisterStatusNotifierItem") {
        const char* service = nullptr;
        g_variant_get(parameters, "(&s)", &service);
        register_item(watcher, sender, service);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_watcher_property(GDBusConnection*, const char*, const char*, const char*, const char* property,
                              GError** error, gpointer data) {
    const auto& watcher = *static_cast<const Watcher*>(data);
    const std::string_view name(property);
    if (name == "RegisteredStatusNotifierItems") {
        GVariantBuilder entries;
        g_variant_builder_init(&entries, G_VARIANT_TYPE("as"));
        for (const auto& item : watcher.items) {
            g_variant_builder_add(&entries, "s", (item.service + item.path).c_str());
        }
        return g_variant_builder_end(&entries);
    }
    if (name == "IsStatusNotifierHostRegistered") {
        return g_variant_new_boolean(TRUE);
    }
    if (name == "ProtocolVersion") {
        return g_variant_new_int32(0);
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
}

// ItemsPropertiesUpdated: (a(ia{sv}) changed, a(ias) removed); the removed ones fall back to defaults.
void on_menu_properties(GDBusConnection*, const char*, const char*, const char*, const char*,
                        GVariant* parameters, gpointer) {
    g_autoptr(GVariantIter) changed = nullptr;
    g_autoptr(GVariantIter) removed = nullptr;
    g_variant_get(parameters, "(a(ia{sv})a(ias))", &changed, &removed);
    gint32 id = 0;
    GVariantIter* properties = nullptr;
    while (g_variant_iter_loop(changed, "(ia{sv})", &id, &properties)) {
        const char* name = nullptr;
        GVariant* value = nullptr;
        while (g_variant_iter_loop(properties, "{&sv}", &name, &value)) {
            g_autofree char* text = g_variant_print(value, FALSE);
            std::printf("menu-property %d %s %s\n", id, name, text);
        }
    }
    std::fflush(stdout);
}

void on_name_acquired(GDBusConnection*, const char*, gpointer) {
    std::puts("ready");
    std::fflush(stdout);
}

void on_name_lost(GDBusConnection*, const char*, gpointer data) {
    auto& watcher = *static_cast<Watcher*>(data);
    std::fprintf(stderr, "tray_host: could not own %s\n", watcher_name);
    watcher.status = 1;
    g_main_loop_quit(watcher.loop);
}

gboolean on_signal(gpointer data) {
    g_main_loop_quit(static_cast<Watcher*>(data)->loop);
    return G_SOURCE_REMOVE;
}

int serve(GDBusConnection* bus) {
    g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
    Watcher watcher;
    watcher.loop = loop;
    watcher.bus = bus;
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(watcher_xml, &error);
    if (!node) {
        return fail(error->message);
    }
    const GDBusInterfaceVTable vtable{on_watcher_call, on_watcher_property, nullptr, {}};
    if (!g_dbus_connection_register_object(bus, watcher_path, node->interfaces[0], &vtable, &watcher, nullptr,
                                           &error)) {
        return fail(error->message);
    }
    const guint owner = g_bus_own_name_on_connection(bus, watcher_name, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                                     on_name_acquired, on_name_lost, &watcher, nullptr);
    const guint menu_changes = g_dbus_connection_signal_subscribe(
        bus, nullptr, menu_interface, "ItemsPropertiesUpdated", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_menu_properties, nullptr, nullptr);
    g_unix_signal_add(SIGTERM, on_signal, &watcher);
    g_unix_signal_add(SIGINT, on_signal, &watcher);
    g_main_loop_run(loop);
    for (const auto& item : watcher.items) {
        g_bus_unwatch_name(item.name_watch);
    }
    g_dbus_connection_signal_unsubscribe(bus, menu_changes);
    g_bus_unown_name(owner);
    return watcher.status;
}

// ---- the host's actions ----

struct Item {
    std::string service;
    std::string path;
};

// The answer of a call, or none with the reason on standard error.
GVariant* call(GDBusConnection* bus, const std::string& service, const std::string& path,
               const char* interface, const char* method, GVariant* parameters, const char* reply_type) {
    g_autoptr(GError) error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, service.c_str(), path.c_str(), interface, method, parameters,
                                    reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NONE,
                                    call_timeout_ms, nullptr, &error);
    if (!reply) {
        fail(std::string(method) + " on " + service + path + ": " + error->message);
    }
    return reply;
}

GVariant* property(GDBusConnection* bus, const std::string& service, const std::string& path,
                   const char* interface, const char* name) {
    g_autoptr(GVariant) reply = call(bus, service, path, "org.freedesktop.DBus.Properties", "Get",
                                     g_variant_new("(ss)", interface, name), "(v)");
    if (!reply) {
        return nullptr;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    return value;
}

// The first item that the watcher knows, as it reports it: "<service><path>".
std::optional<Item> registered_item(GDBusConnection* bus) {
    g_autoptr(GVariant) items =
        property(bus, watcher_name, watcher_path, watcher_name, "RegisteredStatusNotifierItems");
    if (!items) {
        return std::nullopt;
    }
    if (g_variant_n_children(items) == 0) {
        fail("no item has registered with the watcher");
        return std::nullopt;
    }
    const char* entry = nullptr;
    g_variant_get_child(items, 0, "&s", &entry);
    const std::string text(entry);
    const auto slash = text.find('/');
    if (slash == std::string::npos) {
        return Item{text, default_item_path};
    }
    return Item{text.substr(0, slash), text.substr(slash)};
}

std::optional<Item> menu_of(GDBusConnection* bus, const Item& item) {
    g_autoptr(GVariant) path = property(bus, item.service, item.path, item_interface, "Menu");
    if (!path) {
        return std::nullopt;
    }
    const std::string menu_path = g_variant_get_string(path, nullptr);
    if (menu_path == "/") {
        fail("the item has no menu");
        return std::nullopt;
    }
    return Item{item.service, menu_path};
}

// The whole layout: (id, properties, children) with every child a variant of the same.
GVariant* menu_layout(GDBusConnection* bus, const Item& menu) {
    const char* all_properties[] = {nullptr};
    g_autoptr(GVariant) reply = call(bus, menu.service, menu.path, menu_interface, "GetLayout",
                                     g_variant_new("(ii^as)", 0, -1, all_properties), "(u(ia{sv}av))");
    return reply ? g_variant_get_child_value(reply, 1) : nullptr;
}

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

void append_json_value(std::string& out, GVariant* value) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        g_autoptr(GVariant) inner = g_variant_get_variant(value);
        append_json_value(out, inner);
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
        out += g_variant_get_boolean(value) ? "true" : "false";
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) {
        out += std::to_string(g_variant_get_int32(value));
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
        append_json_string(out, g_variant_get_string(value, nullptr));
    } else if (g_variant_is_container(value)) {
        out += '[';
        for (gsize i = 0; i < g_variant_n_children(value); ++i) {
            g_autoptr(GVariant) child = g_variant_get_child_value(value, i);
            out += i ? "," : "";
            append_json_value(out, child);
        }
        out += ']';
    } else {
        g_autofree char* text = g_variant_print(value, FALSE);
        append_json_string(out, text);
    }
}

void append_json_entry(std::string& out, GVariant* entry) {
    gint32 id = 0;
    g_autoptr(GVariant) properties = nullptr;
    g_autoptr(GVariant) children = nullptr;
    g_variant_get(entry, "(i@a{sv}@av)", &id, &properties, &children);
    out += "{\"id\":" + std::to_string(id) + ",\"properties\":{";
    for (gsize i = 0; i < g_variant_n_children(properties); ++i) {
        const char* name = nullptr;
        g_autoptr(GVariant) value = nullptr;
        g_variant_get_child(properties, i, "{&sv}", &name, &value);
        out += i ? "," : "";
        append_json_string(out, name);
        out += ':';
        append_json_value(out, value);
    }
    out += "},\"children\":[";
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        g_autoptr(GVariant) boxed = g_variant_get_child_value(children, i);
        g_autoptr(GVariant) child = g_variant_get_variant(boxed);
        out += i ? "," : "";
        append_json_entry(out, child);
    }
    out += "]}";
}

// A label as the user reads it: a single underscore marks the access key, a doubled one stands for itself.
std::string shown_label(std::string_view label) {
    std::string shown;
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] == '_') {
            if (i + 1 < label.size() && label[i + 1] == '_') {
                shown += '_';
                ++i;
            }
            continue;
        }
        shown += label[i];
    }
    return shown;
}

std::optional<gint32> find_entry(GVariant* entry, std::string_view label) {
    gint32 id = 0;
    g_autoptr(GVariant) properties = nullptr;
    g_autoptr(GVariant) children = nullptr;
    g_variant_get(entry, "(i@a{sv}@av)", &id, &properties, &children);
    const char* text = nullptr;
    if (g_variant_lookup(properties, "label", "&s", &text) && shown_label(text) == label) {
        return id;
    }
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        g_autoptr(GVariant) boxed = g_variant_get_child_value(children, i);
        g_autoptr(GVariant) child = g_variant_get_variant(boxed);
        if (const auto found = find_entry(child, label)) {
            return found;
        }
    }
    return std::nullopt;
}

// A click on the icon: `method` is Activate, SecondaryActivate or ContextMenu.
int click_icon(GDBusConnection* bus, const char* method, const char* x, const char* y) {
    const auto item = registered_item(bus);
    if (!item) {
        return 1;
    }
    g_autoptr(GVariant) reply = call(bus, item->service, item->path, item_interface, method,
                                     g_variant_new("(ii)", std::atoi(x), std::atoi(y)), "()");
    return reply ? 0 : 1;
}

int print_menu(GDBusConnection* bus) {
    const auto item = registered_item(bus);
    const auto menu = item ? menu_of(bus, *item) : std::nullopt;
    g_autoptr(GVariant) layout = menu ? menu_layout(bus, *menu) : nullptr;
    if (!layout) {
        return 1;
    }
    std::string json;
    append_json_entry(json, layout);
    std::puts(json.c_str());
    return 0;
}

int click(GDBusConnection* bus, const char* label) {
    const auto item = registered_item(bus);
    const auto menu = item ? menu_of(bus, *item) : std::nullopt;
    g_autoptr(GVariant) layout = menu ? menu_layout(bus, *menu) : nullptr;
    if (!layout) {
        return 1;
    }
    const auto id = find_entry(layout, label);
    if (!id) {
        return fail(std::string("the menu has no entry labelled \"") + label + "\"");
    }
    const gint64 sent_us = g_get_real_time();
    g_autoptr(GVariant) reply =
        call(bus, menu->service, menu->path, menu_interface, "Event",
             g_variant_new("(isvu)", *id, "clicked", g_variant_new_int32(0), guint32(sent_us / 1000)), "()");
    if (!reply) {
        return 1;
    }
    std::printf("%.1f\n", double(sent_us) / 1000);
    return 0;
}

int print_names(GDBusConnection* bus) {
    g_autoptr(GVariant) reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "ListNames", nullptr, "(as)");
    if (!reply) {
        return 1;
    }
    g_autoptr(GVariantIter) names = nullptr;
    g_variant_get(reply, "(as)", &names);
    const char* name = nullptr;
    while (g_variant_iter_loop(names, "&s", &name)) {
        std::puts(name);
    }
    return 0;
}

int usage() {
    return fail(
        "usage: tray_host serve | activate|secondary-activate|context-menu X Y | menu | click LABEL | names");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        return fail(error ? error->message : "no session bus");
    }
    const std::string_view action(argv[1]);
    if (action == "serve" && argc == 2) {
        return serve(bus);
    }
    for (const auto& [name, method] :
         {std::pair{"activate", "Activate"}, std::pair{"secondary-activate", "SecondaryActivate"},
          std::pair{"context-menu", "ContextMenu"}}) {
        if (action == name && argc == 4) {
            return click_icon(bus, method, argv[2], argv[3]);
        }
    }
    if (action == "menu" && argc == 2) {
        return print_menu(bus);
    }
    if (action == "click" && argc == 3) {
        return click(bus, argv[2]);
    }
    if (action == "names" && argc == 2) {
        return print_names(bus);
    }
    return usage();
}
