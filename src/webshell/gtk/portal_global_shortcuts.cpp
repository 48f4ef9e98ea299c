/*
 * Binds global shortcuts through the desktop portal over the session bus, using only asynchronous
 * calls. The chain goes: get the bus, watch the portal's name, read the interface version, call
 * CreateSession, then call BindShortcuts. Each request is answered by a Response signal. After
 * that, Activated and Deactivated signals reach the handler. Each new attempt bumps m_attempt, and
 * in-flight calls carry their attempt number, so stale answers are dropped. The destructor cancels
 * the shared cancellable, so late answers never reach a destroyed object.
 */
#include "webshell/gtk/portal_global_shortcuts.h"

#include "webshell/core/diagnostics.h"
#include "webshell/gtk/guarded.h"
#include "webshell/linux/global_shortcuts_portal.h"
#include "webshell/linux/screenshot_portal.h"

#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace webshell::gtk {
namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* shortcuts_interface = "org.freedesktop.portal.GlobalShortcuts";

// One call to the portal in flight. Its answer may come after the shortcuts are gone (their cancellable is
// cancelled then) or after a newer attempt began (the attempt number tells).
struct PendingCall {
    PortalGlobalShortcuts* self;
    unsigned attempt;
    // A reference of its own, so finish_call can still test it after the shortcuts and their
    // reference are gone.
    GObjectPtr<GCancellable> cancellable;
};

// What a call to the portal answered: its reply, or none with the error's text.
struct CallAnswer {
    GVariantPtr reply;
    std::string error_text;
};

// Takes over the call that GLib hands back; none when the shortcuts are gone (the call was cancelled), as
// its owner may be too.
std::optional<CallAnswer> finish_call(const PendingCall& call, GObject* connection, GAsyncResult* result) {
    // The call is always finished first, so its reply or error is released even when the answer is
    // then dropped.
    GError* raw_error = nullptr;
    CallAnswer answer{
        GVariantPtr(g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &raw_error)), {}};
    GErrorPtr error(raw_error);
    // Tested before the pointer to the shortcuts is used at all: once cancelled, that object may
    // no longer exist.
    if (g_cancellable_is_cancelled(call.cancellable.get())) {
        return std::nullopt;
    }
    if (!answer.reply && !g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        // Stripping the remote error name leaves only the portal's own message for error_text.
        GCharPtr remote(g_dbus_error_get_remote_error(error.get()));
        if (remote) {
            g_dbus_error_strip_remote_error(error.get());
        }
        answer.error_text = error ? error->message : "no answer";
    }
    return answer;
}

// The session's handle in a CreateSession answer: a text in the interface's description, an object path in
// some portals.
std::string session_handle(GVariant* results) {
    const GVariantPtr handle(g_variant_lookup_value(results, "session_handle", nullptr));
    if (!handle) {
        return {};
    }
    std::string text;
    if (g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_STRING) ||
        g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_OBJECT_PATH)) {
        text = g_variant_get_string(handle.get(), nullptr);
    }
    // Both accepted types end here only if the text is a valid object path; an empty or malformed
    // handle gives an empty string, which session_created treats as failure.
    return g_variant_is_object_path(text.c_str()) ? text : std::string();
}

} // namespace

PortalGlobalShortcuts::PortalGlobalShortcuts(Handler handler, NotGlobalHandler not_global)
    : m_handler(std::move(handler)), m_not_global(std::move(not_global)),
      m_cancellable(adopt(g_cancellable_new())) {
    // Everything else follows from on_bus; until then shortcuts are only stored.
    g_bus_get(G_BUS_TYPE_SESSION, m_cancellable.get(), on_bus, this);
}

PortalGlobalShortcuts::~PortalGlobalShortcuts() {
    // Cancelled first, so every pending callback returns before it touches this object.
    g_cancellable_cancel(m_cancellable.get());
    close_session();
    if (m_watch) {
        g_bus_unwatch_name(m_watch);
    }
    if (m_bus) {
        for (const guint subscription : {m_shortcut_signals, m_response_signal}) {
            if (subscription) {
                g_dbus_connection_signal_unsubscribe(m_bus.get(), subscription);
            }
        }
    }
}

std::expected<void, std::string> PortalGlobalShortcuts::add_impl(const Shortcut& shortcut,
                                                                 const std::string& description) {
    // An empty trigger means portal_trigger could not express the shortcut's key.
    const std::string trigger = portal_trigger(shortcut);
    if (trigger.empty()) {
        return std::unexpected(shortcut.text() + ": the keyboard has no such key");
    }
    // Duplicates are found by comparing shortcuts, since an entry's id is its text and two equal
    // entries would clash in the portal.
    for (const auto& existing : m_entries) {
        if (existing.shortcut == shortcut) {
            return std::unexpected(shortcut.text() + ": already registered");
        }
    }
    m_entries.push_back({shortcut, shortcut.text(), description});
    // The entry is only stored here; binding happens later on the main loop.
    bind_soon();
    return {};
}

void PortalGlobalShortcuts::on_bus(GObject*, GAsyncResult* result, gpointer self) {
    GError* raw_error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &raw_error);
    GErrorPtr error(raw_error);
    // A cancelled lookup means the object is already destroyed, so self must not be touched.
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        return;
    }
    auto& shortcuts = *static_cast<PortalGlobalShortcuts*>(self);
    if (!bus) {
        shortcuts.fail(std::string("there is no session bus: ") + (error ? error->message : "unknown error"));
        return;
    }
    shortcuts.connected(adopt(bus));
}

void PortalGlobalShortcuts::connected(GObjectPtr<GDBusConnection> bus) {
    m_bus = std::move(bus);
    // One subscription for the whole interface; on_shortcut_signal filters by signal name and
    // session.
    m_shortcut_signals = g_dbus_connection_signal_subscribe(
        m_bus.get(), portal_name, shortcuts_interface, nullptr, portal_path, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_shortcut_signal, this, nullptr);
    // The portal is started on demand on most desktops; asking for it starts it.
    m_watch = g_bus_watch_name_on_connection(m_bus.get(), portal_name, G_BUS_NAME_WATCHER_FLAGS_AUTO_START,
                                             on_portal_appeared, on_portal_vanished, this, nullptr);
}

void PortalGlobalShortcuts::on_portal_appeared(GDBusConnection*, const gchar*, const gchar* owner,
                                               gpointer self) {
    auto& shortcuts = *static_cast<PortalGlobalShortcuts*>(self);
    shortcuts.m_portal_owner = owner;
    // A new owner has none of the sessions of the one before.
    shortcuts.m_session.clear();
    guarded([&] { shortcuts.start_binding(); });
}

void PortalGlobalShortcuts::on_portal_vanished(GDBusConnection*, const gchar*, gpointer self) {
    auto& shortcuts = *static_cast<PortalGlobalShortcuts*>(self);
    // An empty owner here means the portal never appeared, so there is nothing to rebind and the
    // shortcuts cannot work.
    const bool was_there = !shortcuts.m_portal_owner.empty();
    shortcuts.m_portal_owner.clear();
    shortcuts.m_session.clear();
    // Bumping the attempt makes every answer still in flight count as stale.
    ++shortcuts.m_attempt;
    shortcuts.m_entries_in_attempt = 0;
    shortcuts.m_awaiting = Awaiting::nothing;
    if (was_there) {
        report("the desktop portal ended; the global shortcuts are bound again when it is back");
    } else {
        shortcuts.fail("the session bus has no desktop portal");
    }
}

void PortalGlobalShortcuts::bind_soon() {
    // Several adds in one main-loop turn share one idle source. For example, three adds in a row
    // lead to one start_binding covering all three entries.
    if (!m_bind_soon_pending) {
        m_bind_soon_pending = true;
        m_bind_soon = SourceId(g_idle_add(on_bind_soon, this));
    }
}

gboolean PortalGlobalShortcuts::on_bind_soon(gpointer self) {
    auto& shortcuts = *static_cast<PortalGlobalShortcuts*>(self);
    shortcuts.m_bind_soon.forget();
    shortcuts.m_bind_soon_pending = false;
    // The portal's appearance may have started an attempt with every shortcut already.
    if (shortcuts.m_entries_in_attempt != shortcuts.m_entries.size()) {
        guarded([&] { shortcuts.start_binding(); });
    }
    return G_SOURCE_REMOVE;
}

void PortalGlobalShortcuts::start_binding() {
    // Without a portal owner, entries or bus there is nothing to do yet; on_portal_appeared or a
    // later add starts binding again.
    if (m_portal_owner.empty() || m_entries.empty() || !m_bus) {
        return;
    }
    // Each attempt builds a fresh session with every entry, so the old session is closed rather
    // than extended.
    close_session();
    const unsigned attempt = ++m_attempt;
    m_entries_in_attempt = m_entries.size();
    m_awaiting = Awaiting::nothing;
    g_dbus_connection_call(
        m_bus.get(), portal_name, portal_path, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", shortcuts_interface, "version"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, m_cancellable.get(), on_version,
        std::make_unique<PendingCall>(this, attempt, retain(m_cancellable.get())).release());
}

void PortalGlobalShortcuts::on_version(GObject* connection, GAsyncResult* result, gpointer data) {
    // The unique_ptr frees the PendingCall on every return path.
    const std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
    auto answer = finish_call(*call, connection, result);
    // Short-circuit order matters: self is dereferenced only after finish_call confirmed the call
    // was not cancelled.
    if (!answer || call->attempt != call->self->m_attempt) {
        return;
    }
    auto& shortcuts = *call->self;
    const auto& [reply, error_text] = *answer;
    guint32 version = 0;
    if (reply) {
        GVariant* raw_value = nullptr;
        g_variant_get(reply.get(), "(v)", &raw_value);
        const GVariantPtr value(raw_value);
        if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) {
            version = g_variant_get_uint32(value.get());
        }
    }
    // Version stays 0 when the Get call failed or did not answer with a uint32, which counts as no
    // support.
    if (version < 1) {
        shortcuts.fail("the desktop portal offers no global shortcuts" +
                       (error_text.empty() ? std::string() : ": " + error_text));
        return;
    }
    guarded([&] { shortcuts.create_session(); });
}

std::string PortalGlobalShortcuts::next_token() {
    // One counter feeds both request and session tokens, so no two tokens from this object repeat.
    return "kestmor" + std::to_string(++m_tokens);
}

void PortalGlobalShortcuts::create_session() {
    const std::string token = next_token();
    const std::string session_token = next_token();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(session_token.c_str()));
    request("CreateSession", g_variant_new("(a{sv})", &options), token, Awaiting::session);
}

void PortalGlobalShortcuts::bind_in_session() {
    const std::string token = next_token();
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
    for (const auto& entry : m_entries) {
        GVariantBuilder details;
        g_variant_builder_init(&details, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&details, "{sv}", "description",
                              g_variant_new_string(entry.description.c_str()));
        g_variant_builder_add(&details, "{sv}", "preferred_trigger",
                              g_variant_new_string(portal_trigger(entry.shortcut).c_str()));
        g_variant_builder_add(&list, "(sa{sv})", entry.id.c_str(), &details);
    }
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    // No parent window: the portal's dialog, where a desktop shows one, stands on its own.
    request("BindShortcuts", g_variant_new("(oa(sa{sv})sa{sv})", m_session.c_str(), &list, "", &options),
            token, Awaiting::binding);
}

void PortalGlobalShortcuts::request(const char* method, GVariant* parameters, const std::string& token,
                                    Awaiting awaiting) {
    // The answer comes as a signal of the request object, which may be sent before the call returns: listen
    // on the path that the portal will give it before making the call.
    listen_for_response(portal_request_path(g_dbus_connection_get_unique_name(m_bus.get()), token));
    // Set before the call, since the Response may arrive before on_request_made runs.
    m_awaiting = awaiting;
    g_dbus_connection_call(
        m_bus.get(), portal_name, portal_path, shortcuts_interface, method, parameters, G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, m_cancellable.get(), on_request_made,
        std::make_unique<PendingCall>(this, m_attempt, retain(m_cancellable.get())).release());
}

void PortalGlobalShortcuts::listen_for_response(const std::string& path) {
    // Only one request is listened to at a time; the earlier subscription is dropped.
    if (m_response_signal) {
        g_dbus_connection_signal_unsubscribe(m_bus.get(), m_response_signal);
    }
    m_response_signal = g_dbus_connection_signal_subscribe(
        m_bus.get(), portal_name, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_response, this, nullptr);
    m_request_path = path;
}

void PortalGlobalShortcuts::on_request_made(GObject* connection, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
    auto answer = finish_call(*call, connection, result);
    if (!answer || call->attempt != call->self->m_attempt) {
        return;
    }
    auto& shortcuts = *call->self;
    const auto& [reply, error_text] = *answer;
    if (!reply) {
        shortcuts.fail("the desktop portal refused the request: " + error_text);
        return;
    }
    const gchar* handle = nullptr;
    g_variant_get(reply.get(), "(&o)", &handle);
    // Portals older than the handle tokens name the request object themselves.
    if (shortcuts.m_request_path != handle) {
        shortcuts.listen_for_response(handle);
    }
}

void PortalGlobalShortcuts::on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar*, GVariant* parameters, gpointer self) {
    auto& shortcuts = *static_cast<PortalGlobalShortcuts*>(self);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
        return;
    }
    guint32 code = 0;
    GVariant* raw_results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &code, &raw_results);
    const GVariantPtr results(raw_results);
    // Exchanging the state makes a second Response for the same request do nothing.
    const Awaiting awaiting = std::exchange(shortcuts.m_awaiting, Awaiting::nothing);
    const auto outcome = portal_response_outcome(code);
    guarded([&] {
        if (awaiting == Awaiting::session) {
            if (!outcome) {
                shortcuts.fail("the desktop portal made no session: " + outcome.error());
            } else {
                shortcuts.session_created(results.get());
            }
        } else if (awaiting == Awaiting::binding) {
            if (!outcome) {
                shortcuts.fail("the desktop portal did not bind them: " + outcome.error());
            } else {
                // A successful bind re-arms reporting, so a later failure reaches the not-global
                // handler again.
                shortcuts.m_reported = false;
            }
        }
    });
}

void PortalGlobalShortcuts::session_created(GVariant* results) {
    m_session = session_handle(results);
    if (m_session.empty()) {
        fail("the desktop portal answered without a session");
        return;
    }
    bind_in_session();
}

void PortalGlobalShortcuts::on_shortcut_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                               const gchar* signal, GVariant* parameters, gpointer self) {
    auto& shortcuts = *static_cast<PortalGlobalShortcuts*>(self);
    const bool pressed = std::strcmp(signal, "Activated") == 0;
    if ((!pressed && std::strcmp(signal, "Deactivated") != 0) ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})")) || shortcuts.m_session.empty()) {
        return;
    }
    const gchar* session = nullptr;
    const gchar* id = nullptr;
    g_variant_get_child(parameters, 0, "&o", &session);
    g_variant_get_child(parameters, 1, "&s", &id);
    // Signals from an older or foreign session are ignored.
    if (shortcuts.m_session != session) {
        return;
    }
    for (const auto& entry : shortcuts.m_entries) {
        if (entry.id == id) {
            // Copied because the handler may add shortcuts, which can reallocate m_entries. The
            // loop returns right after for the same reason.
            const Shortcut shortcut = entry.shortcut;
            guarded([&] {
                shortcuts.m_handler(shortcut, pressed ? ShortcutState::pressed : ShortcutState::released);
            });
            return;
        }
    }
}

void PortalGlobalShortcuts::fail(const std::string& reason) {
    m_session.clear();
    // Resetting the count lets the next add or the portal's return start a full attempt.
    m_entries_in_attempt = 0;
    // A failure is reported only once until a bind succeeds; later failures only reset state.
    if (m_reported) {
        return;
    }
    m_reported = true;
    if (m_not_global) {
        guarded([&] { m_not_global(reason); });
    }
}

void PortalGlobalShortcuts::close_session() {
    if (m_session.empty() || !m_bus) {
        return;
    }
    // Nothing waits for the answer; a portal that has gone closed the session itself.
    g_dbus_connection_call(m_bus.get(), portal_name, m_session.c_str(), "org.freedesktop.portal.Session",
                           "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr,
                           nullptr);
    m_session.clear();
}

} // namespace webshell::gtk
