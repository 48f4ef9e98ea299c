/*
 * Opens URLs, files and folders through GIO, asynchronously on the main loop. One heap-allocated
 * Request carries the caller's callback and path through each chain of callbacks. Every public
 * method posts its work to the main thread. open_url and open_path hand a URI to its default
 * application. reveal_path asks the file manager over the session bus to show the item, and falls
 * back to opening its parent folder when the bus or the call fails. Each callback takes the
 * Request back and then either finishes it or passes it on, so every chain ends in a single
 * finish.
 */
#include "webshell/gtk/gtk_opener.h"

#include "webshell/core/diagnostics.h"
#include "webshell/gtk/glib_ptr.h"
#include "webshell/gtk/guarded.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <memory>

namespace webshell::gtk {
namespace {

constexpr const char* file_manager_name = "org.freedesktop.FileManager1";
constexpr const char* file_manager_path = "/org/freedesktop/FileManager1";
// Long enough for a file manager that the bus starts on demand; after it the parent folder opens instead.
constexpr int file_manager_timeout_ms = 10000;

struct Request {
    std::string what;
    OpenDone done;
    std::filesystem::path path;

    // The outcome goes to done when there is one; without done, only a failure is reported, with
    // `what` naming the kind of target.
    void finish(const std::expected<void, std::string>& outcome) {
        if (done) {
            guarded([&] { done(outcome); });
        } else if (!outcome) {
            report("could not open " + what + ": " + outcome.error());
        }
    }
};

std::string error_text(const GErrorPtr& error) {
    return error ? error->message : "unknown error";
}

std::string uri_of_path(const std::filesystem::path& path) {
    auto file = adopt(g_file_new_for_path(path.c_str()));
    return GCharPtr(g_file_get_uri(file.get())).get();
}

void on_launched(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    GError* raw_error = nullptr;
    if (g_app_info_launch_default_for_uri_finish(result, &raw_error)) {
        request->finish({});
        return;
    }
    request->finish(std::unexpected(error_text(GErrorPtr(raw_error))));
}

// Hands the URI to its default application; no shell and no command line is involved.
void launch_default(const std::string& uri, std::unique_ptr<Request> request) {
    GdkDisplay* display = gdk_display_get_default();
    GObjectPtr<GAppLaunchContext> context;
    if (display) {
        context = adopt(G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
    }
    // The Request's ownership travels to on_launched through the user-data pointer.
    g_app_info_launch_default_for_uri_async(uri.c_str(), context.get(), nullptr, on_launched,
                                            request.release());
}

// No file manager took the request: the parent folder opens with its default application.
void open_parent_folder(std::unique_ptr<Request> request) {
    const auto& path = request->path;
    // A path with nothing after its root, such as "/", has no parent, so it is opened itself.
    const auto folder = path.has_relative_path() ? path.parent_path() : path;
    launch_default(uri_of_path(folder), std::move(request));
}

void on_items_shown(GObject* connection, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    GError* raw_error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &raw_error);
    if (reply) {
        g_variant_unref(reply);
        request->finish({});
        return;
    }
    // The error's details are dropped: any failure of ShowItems, a timeout included, leads to
    // opening the parent folder instead.
    g_error_free(raw_error);
    open_parent_folder(std::move(request));
}

void on_session_bus(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    GError* raw_error = nullptr;
    auto connection = adopt(g_bus_get_finish(result, &raw_error));
    if (!connection) {
        g_error_free(raw_error);
        open_parent_folder(std::move(request));
        return;
    }
    const auto uri = uri_of_path(request->path);
    // ShowItems takes a null-terminated array of URIs, which "^as" converts, followed by a startup
    // id string.
    const char* uris[] = {uri.c_str(), nullptr};
    g_dbus_connection_call(connection.get(), file_manager_name, file_manager_path, file_manager_name,
                           "ShowItems", g_variant_new("(^ass)", uris, ""), G_VARIANT_TYPE("()"),
                           G_DBUS_CALL_FLAGS_NONE, file_manager_timeout_ms, nullptr, on_items_shown,
                           request.release());
}

// Resolves a relative path against the current directory when the call is made, before the work is
// posted, so a later change of directory cannot change the target. If resolving fails, the path is
// kept as given.
std::filesystem::path absolute_or_same(const std::filesystem::path& path) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute;
}

} // namespace

void GtkOpener::open_url(std::string url, OpenDone done) {
    m_main_thread.post_detached([url = std::move(url), done = std::move(done)]() mutable {
        launch_default(url, std::make_unique<Request>(Request{"the link", std::move(done), {}}));
    });
}

void GtkOpener::open_path(std::filesystem::path path, OpenDone done) {
    m_main_thread.post_detached([path = absolute_or_same(path), done = std::move(done)]() mutable {
        launch_default(uri_of_path(path),
                       std::make_unique<Request>(Request{"a file", std::move(done), path}));
    });
}

void GtkOpener::reveal_path(std::filesystem::path path, OpenDone done) {
    m_main_thread.post_detached([path = absolute_or_same(path), done = std::move(done)]() mutable {
        auto request = std::make_unique<Request>(Request{"a folder", std::move(done), path});
        g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus, request.release());
    });
}

} // namespace webshell::gtk
