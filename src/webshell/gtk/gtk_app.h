#pragma once

#include "webshell/core/app.h"
#include "webshell/gtk/glib_ptr.h"
#include "webshell/gtk/single_instance_socket.h"
#include "webshell/gtk/waiting_pages.h"
#include "webshell/gtk/wayland_monitor_choice.h"
#include "webshell/gtk/web_context.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace webshell::gtk {

class GtkWebviewWindow;
class StandardItems;
class GtkDialogs;
class StatusNotifierItem;
class GlobalShortcuts;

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
    std::expected<std::optional<Monitor>, std::string> primary_monitor_impl() override;
    WindowPositions window_positions_impl() const override;
    void run_loop_impl() override;
    void quit_loop_impl() override;
    Status set_app_menu_impl(const std::shared_ptr<Menu>& menu) override;
    Status create_tray_icon_impl(const TrayIconSettings& settings) override;
    Status register_global_shortcut_impl(const Shortcut& shortcut, const std::string& description) override;

private:
    void attach_app_menu(GtkWebviewWindow& window);
    void cancel_pickers();
    std::vector<std::shared_ptr<GtkWebviewWindow>> live_windows() const;

    static gboolean on_loop_started(gpointer self);
    static gboolean on_exit_signal(gpointer self);

    // Shared with the posting function, which other threads may still call while this object goes away.
    std::shared_ptr<std::atomic<bool>> m_accepting;
    std::unique_ptr<SingleInstanceSocket> m_guard;
    std::unique_ptr<WebContext> m_web_context;
    GMainLoop* m_loop = nullptr;
    bool m_quit_requested = false;
    std::vector<SourceId> m_signal_sources;
    // Every window made, so that the app menu reaches those made before it and the standard items reach
    // all of them.
    std::vector<std::weak_ptr<GtkWebviewWindow>> m_windows;
    WaitingPages m_waiting_pages{[this] { return live_windows(); }};
    std::shared_ptr<Menu> m_app_menu;
    std::unique_ptr<StandardItems> m_standard_items;
    // The application owns it; kept here to cancel its pickers when the loop ends.
    GtkDialogs* m_dialogs = nullptr;
    std::vector<std::unique_ptr<StatusNotifierItem>> m_tray_icons;
    // Keeps the program's desktop entries (start at login, the link scheme's handler) pointing at it; joined
    // on the way out.
    std::jthread m_desktop_integration;
    std::unique_ptr<GlobalShortcuts> m_global_shortcuts;
    // Where the user works, on Wayland, where the pointer's place is not known.
    WaylandMonitorChoice m_monitor_choice;
};

} // namespace webshell::gtk
