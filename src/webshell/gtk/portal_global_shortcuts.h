#pragma once

#include "webshell/gtk/glib_ptr.h"
#include "webshell/gtk/global_shortcuts.h"

#include <cstddef>
#include <gio/gio.h>
#include <string>
#include <vector>

namespace webshell::gtk {

// Global shortcuts through the desktop portal of the session bus, where a Wayland desktop offers them: a
// session of the portal's GlobalShortcuts interface, the shortcuts bound in it with their keys as the
// preferred trigger and their description, and the portal's Activated and Deactivated signals as presses
// and releases. The desktop may let the user choose other keys; whatever triggers a bound shortcut counts.
//
// Everything is asynchronous: `add` only records the shortcut, and the shortcuts added in one turn of the
// main loop are bound together once the portal has answered. A session without the portal, a portal without
// the interface, and a portal that refuses the session or the binding are told to the not-global handler,
// once until the shortcuts are bound again. The portal's sessions end with the portal: when its bus name
// gets a new owner (a restart), the shortcuts are bound anew.
class PortalGlobalShortcuts : public GlobalShortcuts {
public:
    // On the main thread.
    PortalGlobalShortcuts(Handler handler, NotGlobalHandler not_global);
    ~PortalGlobalShortcuts() override;

protected:
    std::expected<void, std::string> add_impl(const Shortcut& shortcut,
                                              const std::string& description) override;

private:
    struct Entry {
        Shortcut shortcut;
        // The id the portal knows it by, the same in every run, so that a desktop keeps the user's keys.
        std::string id;
        std::string description;
    };
    // The request whose Response is awaited.
    enum class Awaiting { nothing, session, binding };

    static void on_bus(GObject*, GAsyncResult* result, gpointer self);
    static void on_portal_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self);
    static void on_portal_vanished(GDBusConnection*, const gchar*, gpointer self);
    static gboolean on_bind_soon(gpointer self);
    static void on_version(GObject* connection, GAsyncResult* result, gpointer call);
    static void on_request_made(GObject* connection, GAsyncResult* result, gpointer call);
    static void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                            GVariant* parameters, gpointer self);
    static void on_shortcut_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* signal, GVariant* parameters, gpointer self);

    void connected(GObjectPtr<GDBusConnection> bus);
    // Binds the recorded shortcuts in a new session once the current turn of the main loop is over.
    void bind_soon();
    void start_binding();
    void create_session();
    void bind_in_session();
    // Listens for the Response of the request with this token, then makes the call.
    void request(const char* method, GVariant* parameters, const std::string& token, Awaiting awaiting);
    void listen_for_response(const std::string& path);
    void session_created(GVariant* results);
    void fail(const std::string& reason);
    void close_session();
    std::string next_token();

    Handler m_handler;
    NotGlobalHandler m_not_global;
    std::vector<Entry> m_entries;

    GObjectPtr<GCancellable> m_cancellable;
    GObjectPtr<GDBusConnection> m_bus;
    guint m_watch = 0;
    guint m_shortcut_signals = 0;
    guint m_response_signal = 0;
    SourceId m_bind_soon;
    bool m_bind_soon_pending = false;
    // The portal's unique name while it runs, else empty.
    std::string m_portal_owner;
    // Counts the attempts at binding; an answer to an older one is stale.
    unsigned m_attempt = 0;
    // How many of the shortcuts the running or finished attempt binds; none after it failed. An attempt
    // that binds them all already makes another one needless (and a desktop may ask the user each time).
    std::size_t m_entries_in_attempt = 0;
    Awaiting m_awaiting = Awaiting::nothing;
    // Where the awaited Response comes from.
    std::string m_request_path;
    std::string m_session;
    unsigned m_tokens = 0;
    // Whether the shortcuts have been found not global since they were last bound.
    bool m_reported = false;
};

} // namespace webshell::gtk
