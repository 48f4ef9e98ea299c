#pragma once

#include "webshell/core/app.h"
#include "webshell/gtk/glib_ptr.h"
#include "webshell/gtk/single_instance_socket.h"
#include "webshell/gtk/web_context.h"

#include <atomic>
#include <memory>

namespace webshell::gtk {

// The application on GTK: a GLib main loop on the main thread, one shared WebKit context, and the
// single-instance guard's listener.
class GtkApp : public App {
public:
    struct Key {
        explicit Key() = default;
    };
    GtkApp(Key, AppParts parts, std::shared_ptr<std::atomic<bool>> accepting,
           std::unique_ptr<SingleInstanceSocket> guard);
    ~GtkApp() override;

    // Call after gtk_init, on the main thread.
    static std::unique_ptr<GtkApp> create(AppParts parts, std::unique_ptr<SingleInstanceSocket> guard);

protected:
    std::expected<std::shared_ptr<Window>, std::string>
    create_window_impl(const WindowSettings& settings) override;
    std::expected<CursorPosition, std::string> cursor_position_impl() override;
    std::expected<std::vector<Monitor>, std::string> monitors_impl() override;
    void run_loop_impl() override;
    void quit_loop_impl() override;

private:
    static gboolean on_loop_started(gpointer self);
    static gboolean on_exit_signal(gpointer self);

    // Shared with the posting function, which other threads may still call while this object goes away.
    std::shared_ptr<std::atomic<bool>> m_accepting;
    std::unique_ptr<SingleInstanceSocket> m_guard;
    std::unique_ptr<WebContext> m_web_context;
    GMainLoop* m_loop = nullptr;
    bool m_quit_requested = false;
    std::vector<SourceId> m_signal_sources;
};

} // namespace webshell::gtk
