#pragma once

#include "webshell/core/tray.h"
#include "webshell/gtk/dbus_menu.h"
#include "webshell/gtk/glib_ptr.h"

#include <functional>
#include <gio/gio.h>
#include <memory>
#include <string>
#include <vector>

namespace webshell::gtk {

// A tray icon as a StatusNotifierItem of our own on the session bus, with its menu published through
// dbusmenu. It registers with the desktop's StatusNotifierWatcher whenever one appears; a desktop without
// one (or without a session bus) is normal, and the item simply waits. The protocol reports clicks, not
// presses: Activate is a left click, SecondaryActivate a middle one and ContextMenu a right one, each
// delivered as a released button.
class StatusNotifierItem {
public:
    using EventHandler = std::function<void(const TrayIconEvent& event)>;

    // On the main thread; `settings` has been checked (its picture is width × height RGBA pixels).
    StatusNotifierItem(const TrayIconSettings& settings, std::string item_id, std::string title,
                       EventHandler on_event, DbusMenu::ItemHandler on_item);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    static constexpr const char* object_path = "/StatusNotifierItem";
    static constexpr const char* menu_object_path = "/MenuBar";

private:
    static void on_bus(GObject*, GAsyncResult* result, gpointer self);
    static void on_name_acquired(GDBusConnection*, const gchar*, gpointer self);
    static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
    static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self);
    static void on_registered(GObject* connection, GAsyncResult* result, gpointer);
    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                               gpointer self);
    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* property, GError** error, gpointer self);

    void connected(GObjectPtr<GDBusConnection> connection);
    void register_with_watcher();
    GVariant* pixmaps() const;

    std::string m_tray_id;
    std::string m_item_id;
    std::string m_title;
    std::string m_tooltip;
    bool m_item_is_menu;
    // The picture as the protocol wants it: ARGB32 in network byte order.
    std::vector<std::uint8_t> m_argb;
    int m_width;
    int m_height;
    EventHandler m_on_event;
    std::shared_ptr<Menu> m_menu_model;
    DbusMenu::ItemHandler m_on_item;
    // Published once the session bus is there, so that a desktop without one hears nothing of it.
    std::unique_ptr<DbusMenu> m_menu;

    std::string m_bus_name;
    GObjectPtr<GCancellable> m_cancellable;
    GObjectPtr<GDBusConnection> m_connection;
    guint m_registration = 0;
    guint m_owner = 0;
    guint m_watcher = 0;
    bool m_name_owned = false;
    bool m_watcher_present = false;
};

} // namespace webshell::gtk
