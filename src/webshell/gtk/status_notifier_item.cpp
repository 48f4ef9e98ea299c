/*
 * Shows one tray icon through the StatusNotifierItem protocol on the session bus. The constructor
 * picks a bus name unique to this process and item, then asks for the session bus asynchronously.
 * Once connected, the item exports its object, builds a DbusMenu when the settings have a menu,
 * owns its name and watches for the watcher. It registers with the watcher whenever the name is
 * owned and a watcher is present, in whichever order those arrive. The host reads the icon, title
 * and tooltip through on_get_property and sends clicks through on_method_call, which turns them
 * into TrayIconEvents for the handler.
 */
#include "webshell/gtk/status_notifier_item.h"

#include "webshell/gtk/guarded.h"

#include <unistd.h>

namespace webshell::gtk {
namespace {

// The watcher is reached by this well-known name, and register_with_watcher also uses it as the
// interface name of its call.
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr const char* item_interface = "org.kde.StatusNotifierItem";

// Every property listed here is answered by on_get_property. Of the methods, on_method_call acts
// only on the three click methods and gives Scroll an empty reply.
constexpr const char* introspection_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* item_interface_info() {
    // Parsed once and kept for the life of the process, like the interface it describes.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection_xml, nullptr);
    // Null when the XML fails to parse; connected() then exports nothing, and the item never
    // reaches a tray.
    return node ? g_dbus_node_info_lookup_interface(node, item_interface) : nullptr;
}

// A template picture's shape in white: the panels that show these items are dark on the common desktops,
// and the protocol has no way to ask for the panel's own colour.
std::vector<std::uint8_t> argb_pixels(const RgbaPicture& picture, bool template_picture) {
    // The output is as long as the input; a trailing partial pixel, if there is one, stays zero.
    std::vector<std::uint8_t> argb(picture.pixels.size());
    // Each RGBA pixel becomes ARGB, alpha first: bytes 10 20 30 255 become 255 10 20 30, or 255
    // 255 255 255 for a template picture, where only alpha keeps the shape.
    for (std::size_t i = 0; i + 3 < picture.pixels.size(); i += 4) {
        const std::uint8_t* rgba = &picture.pixels[i];
        argb[i] = rgba[3];
        for (int channel = 0; channel < 3; ++channel) {
            argb[i + 1 + channel] = template_picture ? 0xff : rgba[channel];
        }
    }
    return argb;
}

// An empty pixmap list, for the overlay, attention and tooltip icons that this item never
// provides.
GVariant* empty_pixmaps() {
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

} // namespace

StatusNotifierItem::StatusNotifierItem(const TrayIconSettings& settings, std::string item_id,
                                       std::string title, EventHandler on_event,
                                       DbusMenu::ItemHandler on_item)
    : m_tray_id(settings.id), m_item_id(std::move(item_id)), m_title(std::move(title)),
      m_tooltip(settings.tooltip), m_item_is_menu(settings.menu_on_left_click),
      m_argb(argb_pixels(settings.picture, settings.template_picture)), m_width(settings.picture.width),
      m_height(settings.picture.height), m_on_event(std::move(on_event)), m_menu_model(settings.menu),
      m_on_item(std::move(on_item)), m_cancellable(adopt(g_cancellable_new())) {
    // Counts the items made in this process, so two items here never ask for the same bus name:
    // process 4242's second item becomes org.kde.StatusNotifierItem-4242-2.
    static int serial = 0;
    m_bus_name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    // Everything else on the bus waits for on_bus; until then the item has no connection and
    // exports nothing.
    g_bus_get(G_BUS_TYPE_SESSION, m_cancellable.get(), on_bus, this);
}

StatusNotifierItem::~StatusNotifierItem() {
    // Cancels the bus lookup and watcher registration still in flight, then releases the name, the
    // watch and the object, each only if it was set up.
    g_cancellable_cancel(m_cancellable.get());
    if (m_watcher) {
        g_bus_unwatch_name(m_watcher);
    }
    if (m_owner) {
        g_bus_unown_name(m_owner);
    }
    if (m_registration && m_connection) {
        g_dbus_connection_unregister_object(m_connection.get(), m_registration);
    }
}

void StatusNotifierItem::on_bus(GObject*, GAsyncResult* result, gpointer self) {
    GError* raw_error = nullptr;
    GDBusConnection* connection = g_bus_get_finish(result, &raw_error);
    GErrorPtr error(raw_error);
    // Cancelled means the item is gone; no session bus means there is no tray to show it in either.
    if (!connection) {
        return;
    }
    static_cast<StatusNotifierItem*>(self)->connected(adopt(connection));
}

void StatusNotifierItem::connected(GObjectPtr<GDBusConnection> connection) {
    m_connection = std::move(connection);
    // A menu object is made only when the settings give a menu; the Menu property follows the same
    // test.
    if (m_menu_model) {
        m_menu = std::make_unique<DbusMenu>(*m_menu_model, menu_object_path, m_on_item);
    }
    // Only method calls and property reads are served; every property is read-only, so there is no
    // set handler.
    static const GDBusInterfaceVTable vtable{on_method_call, on_get_property, nullptr, {}};
    GDBusInterfaceInfo* info = item_interface_info();
    if (!info) {
        return;
    }
    m_registration = g_dbus_connection_register_object(m_connection.get(), object_path, info, &vtable, this,
                                                       nullptr, nullptr);
    // When registration fails, the name is not requested either, so no host is told of an item it
    // could not reach.
    if (!m_registration) {
        return;
    }
    // The name and the watcher can arrive in either order, so both on_name_acquired and
    // on_watcher_appeared try register_with_watcher.
    m_owner =
        g_bus_own_name_on_connection(m_connection.get(), m_bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                     on_name_acquired, nullptr, this, nullptr);
    m_watcher =
        g_bus_watch_name_on_connection(m_connection.get(), watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       on_watcher_appeared, on_watcher_vanished, this, nullptr);
}

void StatusNotifierItem::on_name_acquired(GDBusConnection*, const gchar*, gpointer self) {
    auto& item = *static_cast<StatusNotifierItem*>(self);
    item.m_name_owned = true;
    item.register_with_watcher();
}

void StatusNotifierItem::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
    auto& item = *static_cast<StatusNotifierItem*>(self);
    item.m_watcher_present = true;
    item.register_with_watcher();
}

void StatusNotifierItem::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
    // Only clears the flag; the watcher's next appearance registers the item again.
    static_cast<StatusNotifierItem*>(self)->m_watcher_present = false;
}

void StatusNotifierItem::register_with_watcher() {
    // A watcher that appears later (a panel that restarts) gets the item again then.
    if (!m_name_owned || !m_watcher_present) {
        return;
    }
    // Passes the item's own bus name, with the bus's default timeout. on_registered gets no
    // pointer to the item, so a reply that arrives late touches nothing of it.
    g_dbus_connection_call(m_connection.get(), watcher_name, watcher_path, watcher_name,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", m_bus_name.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, m_cancellable.get(), on_registered, nullptr);
}

void StatusNotifierItem::on_registered(GObject* connection, GAsyncResult* result, gpointer) {
    GError* raw_error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &raw_error);
    GErrorPtr error(raw_error);
    // A watcher that refuses the item leaves it without a tray, like a desktop without one.
    if (reply) {
        g_variant_unref(reply);
    }
}

void StatusNotifierItem::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar* method, GVariant* parameters,
                                        GDBusMethodInvocation* invocation, gpointer self) {
    auto& item = *static_cast<StatusNotifierItem*>(self);
    const std::string name = method;
    // The three click methods share one (ii) position argument; any other method gets an empty
    // reply and no event.
    if (name == "Activate" || name == "SecondaryActivate" || name == "ContextMenu") {
        gint32 x = 0;
        gint32 y = 0;
        g_variant_get(parameters, "(ii)", &x, &y);
        TrayIconEvent event;
        event.kind = TrayIconEvent::Kind::click;
        event.id = item.m_tray_id;
        event.position = {x, y};
        // Activate maps to a left click, SecondaryActivate to a middle click and ContextMenu to a
        // right click, each reported as a release at the position the host sent.
        event.button = name == "Activate"            ? MouseButton::left
                       : name == "SecondaryActivate" ? MouseButton::middle
                                                     : MouseButton::right;
        event.button_state = MouseButtonState::released;
        // Answer first: the handler may take a while, and the host should not wait for it.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        guarded([&] { item.m_on_event(event); });
        return;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* StatusNotifierItem::pixmaps() const {
    // A single pixmap, m_width by m_height, over the stored ARGB bytes; the floating values are
    // taken over by the tuple and the array that contain them.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, m_argb.data(), m_argb.size(), 1);
    GVariant* pixmap = g_variant_new("(ii@ay)", m_width, m_height, bytes);
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &pixmap, 1);
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                              const gchar* property, GError** error, gpointer self) {
    const auto& item = *static_cast<const StatusNotifierItem*>(self);
    const std::string name = property;
    // Values are built fresh on each read. Status is always Active and every icon name is empty,
    // so a host can take the icon only from IconPixmap.
    if (name == "Category") {
        return g_variant_new_string("ApplicationStatus");
    }
    if (name == "Id") {
        return g_variant_new_string(item.m_item_id.c_str());
    }
    if (name == "Title") {
        return g_variant_new_string(item.m_title.c_str());
    }
    if (name == "Status") {
        return g_variant_new_string("Active");
    }
    if (name == "WindowId") {
        return g_variant_new_int32(0);
    }
    if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" ||
        name == "AttentionIconName" || name == "AttentionMovieName") {
        return g_variant_new_string("");
    }
    if (name == "IconPixmap") {
        return item.pixmaps();
    }
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") {
        return empty_pixmaps();
    }
    if (name == "ToolTip") {
        // The tooltip has no icon name and no pixmaps; its title is the tooltip text from the
        // settings and its description is empty.
        return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), item.m_tooltip.c_str(), "");
    }
    if (name == "ItemIsMenu") {
        return g_variant_new_boolean(item.m_item_is_menu);
    }
    if (name == "Menu") {
        // With no menu in the settings, the path "/" is given, since no menu object was made.
        return g_variant_new_object_path(item.m_menu_model ? menu_object_path : "/");
    }
    // Any name not matched above is answered as an unknown property.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
}

} // namespace webshell::gtk
