/*
 * Builds the GTK application on top of App. The constructor creates the platform parts whose
 * services appear in AppParts, starts a thread for desktop entries, makes the GLib main loop, and
 * hooks up the single-instance listener and the exit signals. Other threads reach the main thread
 * through idle_poster, which queues each job as a GLib idle source while the shared accepting flag
 * is true. Windows are held as weak pointers and wired back to App's dispatchers through
 * WindowHooks; the app menu goes on each decorated one. run_loop_impl runs until quit or a signal,
 * then stops accepting work and cancels open pickers; the destructor does both again before it
 * releases the parts.
 */
#include "webshell/gtk/gtk_app.h"

#include "webshell/core/diagnostics.h"
#include "webshell/gtk/global_shortcuts.h"
#include "webshell/gtk/gtk_dialogs.h"
#include "webshell/gtk/gtk_menu_bar.h"
#include "webshell/gtk/gtk_opener.h"
#include "webshell/gtk/gtk_window.h"
#include "webshell/gtk/guarded.h"
#include "webshell/gtk/libnotify_notifier.h"
#include "webshell/gtk/screen_capture_choice.h"
#include "webshell/gtk/standard_items.h"
#include "webshell/gtk/status_notifier_item.h"
#include "webshell/linux/atomic_file.h"
#include "webshell/linux/autostart_entry.h"
#include "webshell/linux/package_download_file.h"
#include "webshell/linux/process_info.h"
#include "webshell/linux/scheme_registration.h"

#include <csignal>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdkwayland.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

namespace webshell::gtk {
namespace {

using Job = std::function<void()>;

// GLib callback for one posted job: it runs the job once and returns G_SOURCE_REMOVE, so the idle
// source fires a single time; delete_job, the source's destroy notify, frees the job.
gboolean run_job(gpointer job) {
    // Jobs answer through their own channel; one that throws anyway must not unwind through GLib.
    guarded([job] { (*static_cast<Job*>(job))(); });
    return G_SOURCE_REMOVE;
}

void delete_job(gpointer job) {
    // Takes back ownership of the heap Job that idle_poster released and destroys it on the spot;
    // GLib calls this when the source is removed.
    std::unique_ptr<Job>(static_cast<Job*>(job));
}

// Hands a job to the default main context from any thread.
MainThread::PostFunction idle_poster(std::shared_ptr<std::atomic<bool>> accepting) {
    return [accepting](Job job) {
        // Once the flag is false, the job is refused and the caller gets false, instead of queuing
        // work that no loop would run.
        if (!accepting->load()) {
            return false;
        }
        // GLib carries only a raw pointer, so the job moves to the heap; release hands it to the
        // source, and delete_job frees it.
        auto owned = std::make_unique<Job>(std::move(job));
        g_idle_add_full(G_PRIORITY_DEFAULT, run_job, owned.release(), delete_job);
        return true;
    };
}

// Installs the configured raw RGBA icon as the default for GTK windows, but only if its byte count
// is width × height × 4. A 32×32 icon needs 4096 bytes; any other size, or no bytes at all, leaves
// GTK's default in place.
void set_default_icon(const ShellConfig& config) {
    const auto& icon = config.default_icon;
    if (icon.size() != std::size_t(config.default_icon_width) * std::size_t(config.default_icon_height) * 4 ||
        icon.empty()) {
        return;
    }
    // The pixbuf reads straight from these bytes: 8 bits per channel, with alpha, rows packed
    // tightly at width × 4 bytes.
    GBytesPtr bytes(g_bytes_new(icon.data(), icon.size()));
    auto pixbuf =
        adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, config.default_icon_width,
                                        config.default_icon_height, config.default_icon_width * 4));
    gtk_window_set_default_icon(pixbuf.get());
}

} // namespace

GtkApp::GtkApp(Key, AppParts parts, std::shared_ptr<std::atomic<bool>> accepting,
               std::unique_ptr<SingleInstanceSocket> guard)
    : App(std::move(parts), idle_poster(accepting)), m_accepting(std::move(accepting)),
      m_guard(std::move(guard)) {
    g_set_prgname(config().identifier.c_str());
    g_set_application_name(config().product_name.c_str());
    set_default_icon(config());
    // Each optional part is made only when its service is listed in AppParts; without the service,
    // that part stays unset.
    if (const auto* launch = service<LaunchAtLoginService>()) {
        set_launch_at_login(std::make_unique<AutostartEntry>(autostart_directory(), config().identifier,
                                                             config().product_name, launch->args));
    }
    if (const auto* window_state = service<WindowStateService>()) {
        set_window_state(std::make_unique<WindowStateStore>(
            application_data_directory(config().identifier), window_state->settings, &runtime(),
            WindowStateFiles{.write = [](const std::filesystem::path& path,
                                         std::string_view text) { return write_file_atomically(path, text); },
                             .read = read_whole_file}));
    }
    // Files and perhaps a child process: never on the main thread, and nothing waits for it but the
    // program's end, which tells it to give up.
    m_desktop_integration = std::jthread(
        [identifier = config().identifier, name = config().product_name,
         schemes = service<DeepLinkService>() ? config().deep_link_schemes : std::vector<std::string>{},
         at_login = service<LaunchAtLoginService>() ? std::optional(service<LaunchAtLoginService>()->args)
                                                    : std::nullopt](std::stop_token ending) {
            // The thread uses only the copies captured above and never this object. Without the
            // deep-link service the scheme list is empty; without start-at-login this step is
            // skipped.
            if (at_login) {
                // An entry that an earlier version wrote names its own folder, which an update removes.
                AutostartEntry entry(autostart_directory(), identifier, name, *at_login);
                if (auto renamed = entry.name_stable_command(); !renamed) {
                    report("the start-at-login entry still names an old version: " + renamed.error());
                }
            }
            // `ending` is the jthread's stop token. It is requested when the member is destroyed
            // with the app, so registration can stop early at exit.
            register_this_program_as_scheme_handler(identifier, name, schemes, ending);
        });
    if (service<OpenerService>()) {
        set_opener(std::make_unique<GtkOpener>(main_thread()));
    }
    if (service<DialogService>()) {
        auto dialogs = std::make_unique<GtkDialogs>(main_thread());
        // A raw pointer is kept before ownership passes to App, so cancel_pickers can still reach
        // the dialogs; it stays null without the dialog service.
        m_dialogs = dialogs.get();
        set_dialogs(std::move(dialogs));
    }
    // One WebContext for the whole app; create_window_impl hands it to every window.
    m_web_context = std::make_unique<WebContext>(config(), application_data_directory(config().identifier));
    if (service<NotificationService>()) {
        set_notifier(std::make_unique<LibnotifyNotifier>(config().product_name, config().identifier));
    }
    set_screen_capture(screen_capture_of_gdk_display(main_thread(), runtime().stop_token()));
    // StandardItems gets a function rather than a list, so it also sees windows created later.
    m_standard_items = std::make_unique<StandardItems>(config().product_name, config().version,
                                                       [this] { return live_windows(); });
    if (service<GlobalShortcutService>()) {
        m_global_shortcuts = global_shortcuts_of_gdk_display(
            [this](const Shortcut& shortcut, ShortcutState state) {
                dispatch_global_shortcut(shortcut, state);
            },
            [this](const std::string& reason) { dispatch_shortcuts_not_global(reason); });
    }
    if (service<UpdaterService>()) {
        // Packages of downloads that never finished. The versions that the running one replaced go once it
        // runs (the program's ready event): until then, they are what an update that fails falls back to.
        runtime().spawn_blocking([downloads = update_download_folder(config().identifier)] {
            remove_abandoned_downloads(downloads);
        });
    }
    // The loop runs the default context (nullptr), the same one idle_poster and g_idle_add post
    // to, so posted jobs run inside it.
    m_loop = g_main_loop_new(nullptr, FALSE);
    // The guard is null when the single-instance service is absent or its claim failed. Each
    // second launch is dispatched through guarded, so a throw does not unwind into the listener.
    if (m_guard) {
        m_guard->listen(
            [this](const SecondLaunch& launch) { guarded([&] { dispatch_second_launch(launch); }); });
    }
    // Ending through the system (a logout, a kill) goes the same way as Quit: the loop ends with its events.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        // The source ids are held in m_signal_sources, which the destructor clears.
        m_signal_sources.emplace_back(g_unix_signal_add(signal, on_exit_signal, this));
    }
}

GtkApp::~GtkApp() {
    // Refusing new jobs comes first, so nothing posted during teardown is queued for a loop that
    // will not run again.
    m_accepting->store(false);
    cancel_pickers();
    // Callers still waiting are answered here, after the pickers have been cancelled and before
    // the windows and other parts go.
    finish();
    m_global_shortcuts.reset();
    m_tray_icons.clear();
    forget_all_windows();
    m_signal_sources.clear();
    m_guard.reset();
    if (m_loop) {
        g_main_loop_unref(m_loop);
    }
}

// The accepting flag starts true. It is shared by the app and the posting function, so it lives as
// long as whichever of the two lets go last.
std::unique_ptr<GtkApp> GtkApp::create(AppParts parts, std::unique_ptr<SingleInstanceSocket> guard) {
    return std::make_unique<GtkApp>(Key{}, std::move(parts), std::make_shared<std::atomic<bool>>(true),
                                    std::move(guard));
}

std::expected<std::shared_ptr<Window>, std::string>
GtkApp::create_window_impl(const WindowSettings& settings) {
    WindowHooks hooks;
    hooks.on_event = [this](GtkWebviewWindow& window, WindowEvent& event) {
        if (event.kind() == WindowEventKind::focus_gained) {
            // On Wayland the focused window's monitor stands in for the pointer's place in
            // cursor_position_impl.
            m_monitor_choice.note_focus(window.gtk_window());
        }
        dispatch_window_event(window, event);
    };
    hooks.on_destroyed = [this](GtkWebviewWindow& window) { forget_window(window.label()); };
    hooks.state_store = window_state();
    // The call carries the window as a shared_ptr, which keeps the window alive while the call is
    // handled.
    hooks.on_page_call = [this](GtkWebviewWindow& window, PageCall call, InvokeReply reply) {
        dispatch_page_call({.command = std::move(call.command),
                            .window = window.shared_from_this(),
                            .args = std::move(call.args),
                            .reply = std::move(reply)});
    };
    hooks.developer_extras = config().developer_extras;
    hooks.on_load_state = [this](GtkWebviewWindow&) { m_waiting_pages.update(); };
    // The hook is installed only if an opener exists now. It looks the opener up again when a link
    // is opened.
    if (opener()) {
        hooks.open_link_externally = [this](const std::string& url) {
            if (auto* links = opener()) {
                links->open_url(url, {});
            }
        };
    }
    auto window = GtkWebviewWindow::create(settings, m_web_context->get(), main_thread(), std::move(hooks));
    // On failure the error is passed through and nothing is recorded.
    if (!window) {
        return std::unexpected(window.error());
    }
    // Windows that closed for good (each capture makes one) leave their entry behind; a weak pointer to a
    // window made with make_shared would keep its memory.
    std::erase_if(m_windows, [](const auto& weak) { return weak.expired(); });
    m_windows.push_back(*window);
    // A menu that is already set goes on the new window here; set_app_menu_impl covers windows
    // made before the menu.
    if (m_app_menu) {
        attach_app_menu(**window);
    }
    m_waiting_pages.update();
    return std::shared_ptr<Window>(*window);
}

// Strong references to the windows still alive, in creation order. Expired entries are skipped but
// not removed; create_window_impl prunes them.
std::vector<std::shared_ptr<GtkWebviewWindow>> GtkApp::live_windows() const {
    std::vector<std::shared_ptr<GtkWebviewWindow>> windows;
    for (const auto& weak : m_windows) {
        if (auto window = weak.lock()) {
            windows.push_back(std::move(window));
        }
    }
    return windows;
}

void GtkApp::attach_app_menu(GtkWebviewWindow& window) {
    // A window without a title bar (the quick window) has no menu bar either.
    if (!window.is_decorated()) {
        return;
    }
    // Each window gets its own accelerator group for the keys of its menu bar.
    auto accelerators = adopt(gtk_accel_group_new());
    // Weak, so a standard item chosen after its window has gone does nothing.
    std::weak_ptr<GtkWebviewWindow> owner = window.weak_from_this();
    MenuBarActions actions;
    actions.on_item = [this](const std::string& id) { dispatch_menu_event(id); };
    actions.on_standard = [this, owner](StandardItem item) {
        if (const auto target = owner.lock()) {
            m_standard_items->run(item, *target);
        }
    };
    window.attach_menu_bar(build_menu_bar(*m_app_menu, accelerators.get(), std::move(actions)),
                           accelerators.get());
}

Status GtkApp::set_app_menu_impl(const std::shared_ptr<Menu>& menu) {
    // The menu can be set once only. Setting it attaches it to all live windows now, and later
    // windows get it in create_window_impl.
    if (m_app_menu) {
        return std::unexpected("the app menu is set already");
    }
    m_app_menu = menu;
    for (const auto& window : live_windows()) {
        attach_app_menu(*window);
    }
    return {};
}

Status GtkApp::create_tray_icon_impl(const TrayIconSettings& settings) {
    // Each item publishes itself at the protocol's fixed object paths, so one connection holds one item.
    if (!m_tray_icons.empty()) {
        return std::unexpected("the shell publishes one tray icon per program");
    }
    // For example, identifier "org.example.app" and tray id "main" give "org.example.app-main".
    const std::string item_id = config().identifier + "-" + settings.id;
    auto on_event = [this, handler = settings.on_event](const TrayIconEvent& event) {
        // A tray icon without a handler drops its events.
        if (handler) {
            handler(*this, event);
        }
    };
    auto on_item = [this](const std::string& id) { dispatch_menu_event(id); };
    m_tray_icons.push_back(std::make_unique<StatusNotifierItem>(settings, item_id, config().product_name,
                                                                std::move(on_event), std::move(on_item)));
    return {};
}

Status GtkApp::register_global_shortcut_impl(const Shortcut& shortcut, const std::string& description) {
    // Null when the global-shortcut service was absent at construction.
    if (!m_global_shortcuts) {
        return std::unexpected("the application was built without the global-shortcut service");
    }
    return m_global_shortcuts->add(shortcut, description);
}

namespace {

// GDK lays monitors out in logical pixels; the shell speaks physical ones.
Monitor monitor_in_pixels(GdkMonitor* gdk_monitor) {
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_monitor, &area);
    // The scale is at least 1. Geometry of 1920×1080 at (1920, 0) with scale 2 becomes 3840×2160
    // at (3840, 0); the work area is scaled the same way, and a missing model becomes "".
    const int scale = std::max(gdk_monitor_get_scale_factor(gdk_monitor), 1);
    const char* model = gdk_monitor_get_model(gdk_monitor);
    GdkRectangle work;
    gdk_monitor_get_workarea(gdk_monitor, &work);
    return Monitor{
        model ? model : "", {area.x * scale, area.y * scale}, {area.width * scale, area.height * scale},
        double(scale),      {work.x * scale, work.y * scale}, {work.width * scale, work.height * scale}};
}

} // namespace

WindowPositions GtkApp::window_positions_impl() const {
    GdkDisplay* display = gdk_display_get_default();
    // With no display, or on X11, the program places windows itself.
    return display && GDK_IS_WAYLAND_DISPLAY(display) ? WindowPositions::chosen_by_compositor
                                                      : WindowPositions::set_by_program;
}

std::expected<CursorPosition, std::string> GtkApp::cursor_position_impl() {
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_WAYLAND_DISPLAY(display)) {
        // The pointer's place on the desktop is the compositor's secret; the centre of the monitor the user
        // works on stands for it, which is what its callers ask it for: a monitor.
        GdkMonitor* chosen = m_monitor_choice.choose(display);
        if (!chosen) {
            return std::unexpected("there is no monitor");
        }
        const Monitor monitor = monitor_in_pixels(chosen);
        // A monitor at x 3840 that is 3840 wide gives x = 3840 + 1920 = 5760.
        return CursorPosition{monitor.position.x + monitor.size.width / 2.0,
                              monitor.position.y + monitor.size.height / 2.0};
    }
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) {
        return std::unexpected("there is no pointer device");
    }
    double x = 0;
    double y = 0;
    gdk_device_get_position_double(pointer, nullptr, &x, &y);
    // GDK answers in logical pixels; X11 has one scale factor for the whole screen.
    const int scale = std::max(gdk_window_get_scale_factor(gdk_get_default_root_window()), 1);
    return CursorPosition{x * scale, y * scale};
}

std::expected<std::vector<Monitor>, std::string> GtkApp::monitors_impl() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) {
        return std::unexpected("there is no display");
    }
    std::vector<Monitor> monitors;
    // Monitors come in GDK's index order; a display with none gives an empty list, not an error.
    for (int index = 0; index < gdk_display_get_n_monitors(display); ++index) {
        monitors.push_back(monitor_in_pixels(gdk_display_get_monitor(display, index)));
    }
    return monitors;
}

std::expected<std::optional<Monitor>, std::string> GtkApp::primary_monitor_impl() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) {
        return std::unexpected("there is no display");
    }
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    // No display is an error, while no primary monitor is an empty answer.
    if (!primary) {
        return std::nullopt;
    }
    return monitor_in_pixels(primary);
}

void GtkApp::run_loop_impl() {
    // If quit was requested before the loop ran, the loop is not started at all.
    if (m_quit_requested) {
        return;
    }
    // loop_started runs from inside the running loop, once, as a default-priority idle source.
    g_idle_add(on_loop_started, this);
    g_main_loop_run(m_loop);
    // Work posted from now on would never run; waiting callers are answered by finish().
    m_accepting->store(false);
    cancel_pickers();
}

void GtkApp::cancel_pickers() {
    // A worker that waits for a picker would otherwise keep the runtime from ending.
    if (m_dialogs) {
        m_dialogs->cancel_all();
    }
}

void GtkApp::quit_loop_impl() {
    // The flag also covers a quit that arrives before run_loop_impl starts the loop.
    m_quit_requested = true;
    g_main_loop_quit(m_loop);
}

gboolean GtkApp::on_loop_started(gpointer self) {
    guarded([&] { static_cast<GtkApp*>(self)->loop_started(); });
    return G_SOURCE_REMOVE;
}

gboolean GtkApp::on_exit_signal(gpointer self) {
    guarded([&] { static_cast<GtkApp*>(self)->exit(0); });
    // CONTINUE keeps the handler installed, so a repeated signal calls exit again.
    return G_SOURCE_CONTINUE;
}

} // namespace webshell::gtk
