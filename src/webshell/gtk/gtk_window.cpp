#include "webshell/gtk/gtk_window.h"

#include "webshell/core/diagnostics.h"
#include "webshell/core/link_click.h"
#include "webshell/core/shell_config.h"
#include "webshell/gtk/gtk_background.h"
#include "webshell/gtk/gtk_exact_placement.h"
#include "webshell/gtk/gtk_file_drops.h"
#include "webshell/gtk/gtk_work_areas.h"
#include "webshell/gtk/guarded.h"
#include "webshell/gtk/x11_expose_repaint.h"
#include "webshell/gtk/x11_time.h"

#include <algorithm>

namespace webshell::gtk {
namespace {

// How long a lost focus must stay lost before the window reports it.
constexpr guint focus_settle_ms = 50;

std::optional<Url> request_url(WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri) {
        return std::nullopt;
    }
    auto url = parse_url(uri);
    return url ? std::optional<Url>(std::move(*url)) : std::nullopt;
}

// A click on a link as the opener's rule sees it; a navigation that no click started is no link click.
LinkClick link_click(WebKitNavigationAction* action) {
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
        return {};
    }
    const guint modifiers = webkit_navigation_action_get_modifiers(action);
    const gchar* target = webkit_navigation_action_get_frame_name(action);
    return {.primary_button = webkit_navigation_action_get_mouse_button(action) == 1,
            .control = (modifiers & GDK_CONTROL_MASK) != 0,
            .shift = (modifiers & GDK_SHIFT_MASK) != 0,
            .alt = (modifiers & GDK_MOD1_MASK) != 0,
            .blank_target = target && std::string_view(target) == "_blank"};
}

bool is_app_page(const gchar* uri) {
    if (!uri) {
        return false;
    }
    const auto url = parse_url(uri);
    return url && url->scheme() == app_scheme && url->hostname() == app_host;
}

// A load that did not fail but gave way: to a newer navigation, or to a policy that refused it or turned it
// into a download.
bool was_cancelled(const GError* error) {
    return !error || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
           g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) || error->domain == WEBKIT_POLICY_ERROR;
}

// How many redirects the engine follows before it gives a load up.
constexpr int engine_redirect_limit = 20;

// What the user can be told of a failed load. The engine gives up a redirect loop with an error of its own
// making, so the loop is told by the redirects that the load went through.
LoadFailureReason failure_reason(const GError* error, int redirects) {
    if (redirects >= engine_redirect_limit) {
        return LoadFailureReason::redirect_loop;
    }
    if (error->domain == G_IO_ERROR &&
        (error->code == G_IO_ERROR_CONNECTION_CLOSED || error->code == G_IO_ERROR_BROKEN_PIPE)) {
        return LoadFailureReason::connection_lost;
    }
    return LoadFailureReason::other;
}

std::string page_uri(const WindowPage& page) {
    return page.kind == WindowPage::Kind::app_page ? app_page_url(page.location) : page.location;
}

} // namespace

GtkWebviewWindow::GtkWebviewWindow(Key, const WindowSettings& settings, MainThread& main_thread,
                                   WindowHooks hooks)
    : Window(settings.label, main_thread), m_hooks(std::move(hooks)),
      m_navigation_handler(settings.navigation_handler), m_new_window_handler(settings.new_window_handler),
      m_load_failed_handler(settings.load_failed_handler), m_escape_handler(settings.escape_handler),
      m_background_colour(settings.background_colour), m_zoom_hotkeys(settings.zoom_hotkeys),
      m_page_size(settings.inner_size),
      m_placement(settings.placement), m_exact_area{0, 0, int(settings.inner_size.width),
                                                    int(settings.inner_size.height)} {}

GtkWebviewWindow::~GtkWebviewWindow() {
    // A closed window's web view lives on only through the bridge's reference, so its signals are let go
    // while the bridge still holds it.
    if (m_view) {
        g_signal_handlers_disconnect_by_data(m_view, this);
    }
    m_bridge.reset();
    if (!m_window) {
        return;
    }
    g_signal_handlers_disconnect_by_data(m_window, this);
    if (!m_destroyed) {
        gtk_widget_destroy(GTK_WIDGET(m_window));
    }
    g_object_unref(m_window);
}

namespace {

// The last holder of a window may be a task on another thread (a command's call keeps its window), but the
// toolkit and the web engine must see their objects go on the main thread.
struct DestroyOnMainThread {
    MainThread* main_thread;
    void operator()(GtkWebviewWindow* window) const {
        main_thread->post_detached([window] { std::default_delete<GtkWebviewWindow>()(window); });
    }
};

} // namespace

std::expected<std::shared_ptr<GtkWebviewWindow>, std::string>
GtkWebviewWindow::create(const WindowSettings& settings, WebKitWebContext* context, MainThread& main_thread,
                         WindowHooks hooks) {
    std::unique_ptr<GtkWebviewWindow, DestroyOnMainThread> owned(
        std::make_unique<GtkWebviewWindow>(Key{}, settings, main_thread, std::move(hooks)).release(),
        DestroyOnMainThread{&main_thread});
    std::shared_ptr<GtkWebviewWindow> window(std::move(owned));
    if (!window->build(settings, context)) {
        return std::unexpected("the toolkit could not create the window `" + settings.label + "`");
    }
    return window;
}

bool GtkWebviewWindow::build(const WindowSettings& settings, WebKitWebContext* context) {
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!widget) {
        return false;
    }
    // GTK owns its toplevels; this reference keeps the pointer valid until this object is gone.
    m_window = GTK_WINDOW(g_object_ref(widget));
    gtk_window_set_title(m_window, settings.title.c_str());
    gtk_window_set_default_size(m_window, int(settings.inner_size.width), int(settings.inner_size.height));
    gtk_window_set_resizable(m_window, settings.resizable);
    gtk_window_set_decorated(m_window, settings.decorations);
    gtk_window_set_keep_above(m_window, settings.always_on_top);
    if (settings.centered) {
        gtk_window_set_position(m_window, GTK_WIN_POS_CENTER);
    }
    repaint_on_expose(m_window);
    if (m_placement == WindowPlacement::managed) {
        fit_first_size();
    }

    m_view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    if (!m_view) {
        return false;
    }
    // Before anything is shown: the first thing on screen is the window's own background.
    if (m_background_colour) {
        paint_window_background(m_window, *m_background_colour);
        paint_view_background(m_view, *m_background_colour, settings.page.kind == WindowPage::Kind::app_page);
    }
    // The sizes are the page's: the minimum belongs to the web view, so that a menu bar above it adds to the
    // window's minimum instead of taking from the page's.
    if (settings.min_inner_size) {
        gtk_widget_set_size_request(GTK_WIDGET(m_view), int(settings.min_inner_size->width),
                                    int(settings.min_inner_size->height));
    }
    m_content = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    gtk_box_pack_end(m_content, GTK_WIDGET(m_view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_content));
    gtk_widget_show(GTK_WIDGET(m_content));
    if (settings.drawing == PageDrawing::software) {
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(m_view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    if (m_hooks.developer_extras) {
        webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(m_view), TRUE);
    }

    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(m_window, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(m_window, "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(m_window, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(m_window, "show", G_CALLBACK(on_visibility), this);
    g_signal_connect(m_window, "hide", G_CALLBACK(on_visibility), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(m_window, "draw", G_CALLBACK(on_draw_background), this);
    if (m_escape_handler) {
        g_signal_connect(m_window, "key-press-event", G_CALLBACK(on_escape_key), this);
    }
    if (m_zoom_hotkeys) {
        g_signal_connect(m_window, "key-press-event", G_CALLBACK(on_key_press), this);
        g_signal_connect(m_view, "scroll-event", G_CALLBACK(on_scroll), this);
    }
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    if (settings.file_drops == FileDrops::delivered_to_window) {
        take_file_drops(GTK_WIDGET(m_view), file_drop_handlers());
    }
    g_signal_connect(m_view, "button-press-event", G_CALLBACK(on_button_press), this);
    // Before the first page loads, so that its scripts find the bridge.
    m_bridge = std::make_unique<PageBridge>(m_view, [this](PageCall call, InvokeReply reply) {
        if (m_hooks.on_page_call) {
            guarded([&] { m_hooks.on_page_call(*this, std::move(call), std::move(reply)); });
        }
    });
    g_signal_connect(m_view, "create", G_CALLBACK(on_create), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
    if (m_load_failed_handler) {
        g_signal_connect(m_view, "load-failed", G_CALLBACK(on_load_failed), this);
    }

    restore_state();

    const std::string uri = page_uri(settings.page);
    if (settings.page_load == PageLoad::after_other_windows) {
        m_waiting_page = uri;
        m_first_page_pending = true;
    } else {
        load(uri);
    }
    gtk_widget_show(GTK_WIDGET(m_view));
    if (settings.visible) {
        gtk_widget_show(GTK_WIDGET(m_window));
    }
    return true;
}

FileDropHandlers GtkWebviewWindow::file_drop_handlers() {
    return {
        .on_enter = [this](FilePaths paths) { emit(WindowEvent::drag_entered(std::move(paths))); },
        .on_leave = [this] { emit(WindowEventKind::drag_left); },
        .on_drop = [this](FilePaths paths) { emit(WindowEvent::file_drop(std::move(paths))); },
    };
}

void GtkWebviewWindow::load(const std::string& uri) {
    m_page_loading = true;
    webkit_web_view_load_uri(m_view, uri.c_str());
}

void GtkWebviewWindow::load_waiting_page() {
    if (!m_waiting_page || m_destroyed) {
        return;
    }
    const std::string uri = std::move(*m_waiting_page);
    m_waiting_page.reset();
    load(uri);
}

void GtkWebviewWindow::attach_menu_bar(GtkWidget* menu_bar, GtkAccelGroup* accelerators) {
    if (m_destroyed || !m_content) {
        return;
    }
    if (m_background_colour) {
        keep_theme_background(menu_bar);
    }
    gtk_box_pack_start(m_content, menu_bar, FALSE, FALSE, 0);
    gtk_widget_show_all(menu_bar);
    gtk_window_add_accel_group(m_window, accelerators);
    // The window grows by the bar, so that the page keeps the size it was given. A size kept from an earlier
    // run was the whole window's, bar and all.
    if (!m_size_restored) {
        int bar_height = 0;
        gtk_widget_get_preferred_height(menu_bar, nullptr, &bar_height);
        ScreenArea grown{0, 0, int(m_page_size.width), int(m_page_size.height) + bar_height};
        if (m_work_area) {
            grown =
                fit_into_work_area({m_work_area->x, m_work_area->y, grown.width, grown.height}, *m_work_area);
        }
        gtk_window_resize(m_window, grown.width, grown.height);
    }
}

void GtkWebviewWindow::fit_first_size() {
    m_work_area = primary_work_area();
    if (!m_work_area) {
        return;
    }
    const ScreenArea fitted = fit_into_work_area(
        {m_work_area->x, m_work_area->y, int(m_page_size.width), int(m_page_size.height)}, *m_work_area);
    gtk_window_set_default_size(m_window, fitted.width, fitted.height);
}

void GtkWebviewWindow::restore_state() {
    WindowStateStore* store = m_hooks.state_store;
    if (!store || !store->tracks(label())) {
        return;
    }
    const auto saved = store->saved(label());
    if (!saved) {
        return;
    }
    const WindowStateFlags flags = store->settings().flags;
    m_state = *saved;
    m_size_restored = flags.has(WindowStateFlag::size) && saved->width > 0 && saved->height > 0;
    ScreenArea place{saved->x, saved->y, int(m_page_size.width), int(m_page_size.height)};
    if (m_size_restored) {
        place.width = saved->width;
        place.height = saved->height;
    }
    // A place and size from another screen (a larger monitor, one that was removed or moved) are brought
    // wholly into a work area of this one: the nearest, or the one that shows most of the window.
    const bool position_restored = flags.has(WindowStateFlag::position);
    if (position_restored) {
        if (const auto area = work_area_for(place, monitor_work_areas())) {
            m_work_area = area;
        }
    }
    if (m_work_area) {
        place = fit_into_work_area(place, *m_work_area);
    }
    if (m_size_restored) {
        gtk_window_set_default_size(m_window, place.width, place.height);
    }
    if (position_restored && m_work_area) {
        gtk_window_set_position(m_window, GTK_WIN_POS_NONE);
        gtk_window_move(m_window, place.x, place.y);
    }
    if (flags.has(WindowStateFlag::maximized) && saved->maximized) {
        gtk_window_maximize(m_window);
    }
    if (flags.has(WindowStateFlag::fullscreen) && saved->fullscreen) {
        gtk_window_fullscreen(m_window);
    }
    if (flags.has(WindowStateFlag::decorations)) {
        gtk_window_set_decorated(m_window, saved->decorated);
    }
    // Visibility is kept but not restored: whether a window starts shown is the program's decision (its
    // settings, a start-hidden flag), and a window hidden when the program last ended must not make the next
    // ordinary start show nothing.
}

void GtkWebviewWindow::record_state() {
    WindowStateStore* store = m_hooks.state_store;
    if (!store || m_destroyed || !store->tracks(label())) {
        return;
    }
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(m_window));
    const GdkWindowState flags = gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState(0);
    m_state.maximized = (flags & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    m_state.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    if (!m_state.maximized && !m_state.fullscreen && !(flags & GDK_WINDOW_STATE_ICONIFIED)) {
        gtk_window_get_size(m_window, &m_state.width, &m_state.height);
        gtk_window_get_position(m_window, &m_state.x, &m_state.y);
    }
    m_state.visible = gtk_widget_get_visible(GTK_WIDGET(m_window));
    m_state.decorated = gtk_window_get_decorated(m_window);
    store->record(label(), m_state);
}

Status GtkWebviewWindow::alive() const {
    if (m_destroyed || !m_window) {
        return std::unexpected("the window `" + label() + "` is closed");
    }
    return {};
}

int GtkWebviewWindow::scale() const {
    return std::max(gtk_widget_get_scale_factor(GTK_WIDGET(m_window)), 1);
}

void GtkWebviewWindow::emit(WindowEventKind kind) {
    emit(WindowEvent(kind));
}

void GtkWebviewWindow::emit(WindowEvent event) {
    if (m_hooks.on_event) {
        guarded([&] { m_hooks.on_event(*this, event); });
    }
}

Status GtkWebviewWindow::show_impl() {
    if (auto status = alive(); !status) {
        return status;
    }
    // Shown before its turn came: the page loads now, and the window appears once it has, so that nothing
    // typed into it is lost to a page that is not there yet.
    load_waiting_page();
    if (m_first_page_pending) {
        m_reveal = std::max(m_reveal, Reveal::show);
        return {};
    }
    gtk_widget_show(GTK_WIDGET(m_window));
    return {};
}

Status GtkWebviewWindow::hide_impl() {
    if (auto status = alive(); !status) {
        return status;
    }
    m_reveal = Reveal::none;
    gtk_widget_hide(GTK_WIDGET(m_window));
    return {};
}

Status GtkWebviewWindow::focus_impl() {
    if (auto status = alive(); !status) {
        return status;
    }
    load_waiting_page();
    if (m_first_page_pending) {
        m_reveal = Reveal::show_and_focus;
        return {};
    }
    present();
    return {};
}

void GtkWebviewWindow::present() {
    // A window manager that prevents focus stealing honours a request stamped with the server's current time.
    gtk_window_present_with_time(m_window, server_time(gtk_widget_get_window(GTK_WIDGET(m_window))));
}

void GtkWebviewWindow::first_page_loaded() {
    m_first_page_pending = false;
    const Reveal reveal = std::exchange(m_reveal, Reveal::none);
    if (reveal == Reveal::none) {
        return;
    }
    // Shown first, as a show and a focus asked for one after the other would: presenting a hidden window
    // leaves its focus to a window manager, and there may be none.
    gtk_widget_show(GTK_WIDGET(m_window));
    if (reveal == Reveal::show_and_focus) {
        present();
    }
}

Status GtkWebviewWindow::unminimize_impl() {
    if (auto status = alive(); !status) {
        return status;
    }
    gtk_window_deiconify(m_window);
    return {};
}

Status GtkWebviewWindow::close_impl() {
    if (auto status = alive(); !status) {
        return status;
    }
    gtk_widget_destroy(GTK_WIDGET(m_window));
    return {};
}

std::expected<bool, std::string> GtkWebviewWindow::is_visible_impl() {
    if (auto status = alive(); !status) {
        return std::unexpected(status.error());
    }
    return bool(gtk_widget_get_visible(GTK_WIDGET(m_window)));
}

std::expected<bool, std::string> GtkWebviewWindow::is_focused_impl() {
    if (auto status = alive(); !status) {
        return std::unexpected(status.error());
    }
    return bool(gtk_window_is_active(m_window));
}

std::expected<PhysicalSize, std::string> GtkWebviewWindow::outer_size_impl() {
    if (auto status = alive(); !status) {
        return std::unexpected(status.error());
    }
    int width = 0;
    int height = 0;
    if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(m_window))) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk_window, &frame);
        width = frame.width;
        height = frame.height;
    } else {
        gtk_window_get_size(m_window, &width, &height);
    }
    return PhysicalSize{width * scale(), height * scale()};
}

Status GtkWebviewWindow::set_position_impl(PhysicalPosition position) {
    if (auto status = alive(); !status) {
        return status;
    }
    if (m_placement == WindowPlacement::exact) {
        m_exact_area.x = position.x / scale();
        m_exact_area.y = position.y / scale();
        place_exactly(m_window, m_exact_area);
        return {};
    }
    gtk_window_move(m_window, position.x / scale(), position.y / scale());
    return {};
}

Status GtkWebviewWindow::set_size_impl(PhysicalSize size) {
    if (auto status = alive(); !status) {
        return status;
    }
    if (size.width <= 0 || size.height <= 0) {
        return std::unexpected("a window size must be positive");
    }
    if (m_placement == WindowPlacement::exact) {
        m_exact_area.width = std::max(size.width / scale(), 1);
        m_exact_area.height = std::max(size.height / scale(), 1);
        place_exactly(m_window, m_exact_area);
        return {};
    }
    gtk_window_resize(m_window, std::max(size.width / scale(), 1), std::max(size.height / scale(), 1));
    return {};
}

Status GtkWebviewWindow::set_background_picture_impl(const RgbaImage& picture) {
    if (auto status = alive(); !status) {
        return status;
    }
    m_background_picture.show(m_window, m_view, picture);
    return {};
}

Status GtkWebviewWindow::navigate_impl(const Url& url) {
    if (auto status = alive(); !status) {
        return status;
    }
    m_waiting_page.reset();
    load(url.href());
    return {};
}

Status GtkWebviewWindow::eval_impl(const std::string& script, std::function<void()> finished) {
    if (auto status = alive(); !status) {
        return status;
    }
    load_waiting_page();
    if (!finished) {
        // Fire and forget: no callback, so nothing waits for the page.
        webkit_web_view_evaluate_javascript(m_view, script.c_str(), gssize(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
        return {};
    }
    // WebKit calls back once, also when the script fails or the page goes away; the script's result and
    // failure are the caller's to ignore, as with fire and forget.
    auto callback = std::make_unique<std::function<void()>>(std::move(finished));
    webkit_web_view_evaluate_javascript(
        m_view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
            GError* error = nullptr;
            if (JSCValue* value =
                    webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
                g_object_unref(value);
            }
            const GErrorPtr failure(error);
            (*done)();
        },
        callback.release());
    return {};
}

Status GtkWebviewWindow::call_with_text_impl(const std::string& body, const std::string& text,
                                             std::function<void()> finished) {
    if (auto status = alive(); !status) {
        return status;
    }
    if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) {
        return std::unexpected("the text for the page of `" + label() + "` is not UTF-8");
    }
    load_waiting_page();
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "text", g_variant_new_string(text.c_str()));
    // The view takes the floating arguments. WebKit calls back once, also when the function throws or the
    // page goes away.
    auto callback = std::make_unique<std::function<void()>>(std::move(finished));
    webkit_web_view_call_async_javascript_function(
        m_view, body.c_str(), gssize(body.size()), g_variant_builder_end(&arguments), nullptr, nullptr,
        nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
            GError* error = nullptr;
            if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                                        result, &error)) {
                g_object_unref(value);
            }
            const GErrorPtr failure(error);
            if (*done) {
                (*done)();
            }
        },
        callback.release());
    return {};
}

std::expected<Url, std::string> GtkWebviewWindow::url_impl() {
    if (auto status = alive(); !status) {
        return std::unexpected(status.error());
    }
    load_waiting_page();
    const gchar* uri = webkit_web_view_get_uri(m_view);
    if (!uri) {
        return std::unexpected("the window `" + label() + "` shows no page");
    }
    if (!m_url || m_url_text != uri) {
        auto parsed = parse_url(uri);
        if (!parsed) {
            return std::unexpected(parsed.error());
        }
        m_url_text = uri;
        m_url = std::move(*parsed);
    }
    return *m_url;
}

Status GtkWebviewWindow::start_dragging_impl() {
    if (auto status = alive(); !status) {
        return status;
    }
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(m_window));
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(m_window)));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    // The page asks after its press event; the drag only makes sense while that button is still down.
    bool held = false;
    if (gdk_window && pointer && m_last_press && m_last_press->button >= 1 && m_last_press->button <= 5) {
        GdkModifierType state{};
        gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &state);
        held = (state & (GDK_BUTTON1_MASK << (m_last_press->button - 1))) != 0;
    }
    if (!held) {
        return std::unexpected("no mouse button is held in the window `" + label() + "`");
    }
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(m_window, int(m_last_press->button), x, y, m_last_press->time);
    return {};
}

void GtkWebviewWindow::zoom(ZoomStep step) {
    webkit_web_view_set_zoom_level(m_view, next_zoom_level(webkit_web_view_get_zoom_level(m_view), step));
}

gboolean GtkWebviewWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto& window = *static_cast<GtkWebviewWindow*>(self);
    WindowEvent event(WindowEventKind::close_requested);
    if (window.m_hooks.on_event) {
        guarded([&] { window.m_hooks.on_event(window, event); });
    }
    return event.close_prevented();
}

gboolean GtkWebviewWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GtkWebviewWindow*>(self)->emit(WindowEventKind::focus_gained);
    return FALSE;
}

gboolean GtkWebviewWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
    auto& window = *static_cast<GtkWebviewWindow*>(self);
    window.m_focus_settle = SourceId(g_timeout_add(focus_settle_ms, on_focus_settled, self));
    return FALSE;
}

gboolean GtkWebviewWindow::on_focus_settled(gpointer self) {
    auto& window = *static_cast<GtkWebviewWindow*>(self);
    window.m_focus_settle.forget();
    if (!window.m_destroyed && !gtk_window_is_active(window.m_window)) {
        window.emit(WindowEventKind::focus_lost);
    }
    return G_SOURCE_REMOVE;
}

gboolean GtkWebviewWindow::on_configure(GtkWidget*, GdkEvent* event, gpointer self) {
    auto& window = *static_cast<GtkWebviewWindow*>(self);
    const auto& configure = event->configure;
    const int old_width = window.m_state.width;
    const int old_height = window.m_state.height;
    const int old_x = window.m_state.x;
    const int old_y = window.m_state.y;
    window.record_state();
    if (configure.width != old_width || configure.height != old_height) {
        window.emit(WindowEventKind::resized);
    }
    if (window.m_state.x != old_x || window.m_state.y != old_y) {
        window.emit(WindowEventKind::moved);
    }
    return FALSE;
}

gboolean GtkWebviewWindow::on_window_state(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GtkWebviewWindow*>(self)->record_state();
    return FALSE;
}

void GtkWebviewWindow::on_visibility(GtkWidget*, gpointer self) {
    static_cast<GtkWebviewWindow*>(self)->record_state();
}

void GtkWebviewWindow::on_destroy(GtkWidget*, gpointer self) {
    auto& window = *static_cast<GtkWebviewWindow*>(self);
    // The application may drop its last reference to this window while it hears of the end.
    const auto keep = window.shared_from_this();
    window.m_destroyed = true;
    window.emit(WindowEventKind::destroyed);
    if (window.m_hooks.on_destroyed) {
        guarded([&] { window.m_hooks.on_destroyed(window); });
    }
}

gboolean GtkWebviewWindow::on_escape_key(GtkWidget*, GdkEventKey* event, gpointer self) {
    const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    if (event->keyval != GDK_KEY_Escape || modifiers != 0) {
        return FALSE;
    }
    auto& window = *static_cast<GtkWebviewWindow*>(self);
    guarded([&] { window.m_escape_handler(); });
    return TRUE;
}

gboolean GtkWebviewWindow::on_draw_background(GtkWidget* widget, cairo_t* cr, gpointer self) {
    static_cast<GtkWebviewWindow*>(self)->m_background_picture.paint(widget, cr);
    return FALSE;
}

gboolean GtkWebviewWindow::on_key_press(GtkWidget*, GdkEventKey* event, gpointer self) {
    const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    // Control alone, or with Shift where the layout needs it for "+".
    if ((modifiers & ~GDK_SHIFT_MASK) != GDK_CONTROL_MASK) {
        return FALSE;
    }
    auto& window = *static_cast<GtkWebviewWindow*>(self);
    switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
        window.zoom(ZoomStep::in);
        return TRUE;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract:
        window.zoom(ZoomStep::out);
        return TRUE;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
        window.zoom(ZoomStep::reset);
        return TRUE;
    default:
        return FALSE;
    }
}

gboolean GtkWebviewWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
    if (event->type == GDK_BUTTON_PRESS) {
        static_cast<GtkWebviewWindow*>(self)->m_last_press = ButtonPress{event->button, event->time};
    }
    return FALSE;
}

gboolean GtkWebviewWindow::on_scroll(GtkWidget*, GdkEventScroll* event, gpointer self) {
    if ((event->state & gtk_accelerator_get_default_mod_mask()) != GDK_CONTROL_MASK) {
        return FALSE;
    }
    auto& window = *static_cast<GtkWebviewWindow*>(self);
    double dy = 0;
    if (event->direction == GDK_SCROLL_UP) {
        dy = -1;
    } else if (event->direction == GDK_SCROLL_DOWN) {
        dy = 1;
    } else if (event->direction == GDK_SCROLL_SMOOTH) {
        dy = event->delta_y;
    }
    if (dy < 0) {
        window.zoom(ZoomStep::in);
    } else if (dy > 0) {
        window.zoom(ZoomStep::out);
    }
    return TRUE;
}

gboolean GtkWebviewWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type, gpointer self) {
    auto& window = *static_cast<GtkWebviewWindow*>(self);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const auto url = request_url(action);
    // The opener's rule comes first: such a click never reaches the page's own navigation or window rules.
    if (url && window.m_hooks.open_link_externally && opens_with_system_opener(link_click(action), *url)) {
        guarded([&] { window.m_hooks.open_link_externally(url->href()); });
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    const bool by_user = webkit_navigation_action_is_user_gesture(action);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // The shell never opens a second web view; the handler decides what becomes of an address that the
        // user asked for.
        if (url && by_user && window.m_new_window_handler) {
            guarded([&] { window.m_new_window_handler(*url); });
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (!window.m_navigation_handler) {
        return FALSE;
    }
    bool allowed = false;
    if (url) {
        const Navigation navigation{*url, by_user ? NavigationStart::by_user : NavigationStart::by_page};
        guarded([&] { allowed = window.m_navigation_handler(navigation); });
    }
    if (allowed) {
        return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void GtkWebviewWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent load_event, gpointer self) {
    auto& window = *static_cast<GtkWebviewWindow*>(self);
    // A window that shows a picture behind its page keeps the view transparent over it.
    if (load_event == WEBKIT_LOAD_COMMITTED && window.m_background_colour &&
        !window.m_background_picture.shown()) {
        paint_view_background(view, *window.m_background_colour, is_app_page(webkit_web_view_get_uri(view)));
    }
    if (load_event == WEBKIT_LOAD_STARTED) {
        window.m_redirects = 0;
    }
    if (load_event == WEBKIT_LOAD_REDIRECTED) {
        ++window.m_redirects;
        return;
    }
    if (load_event == WEBKIT_LOAD_COMMITTED) {
        const gchar* uri = webkit_web_view_get_uri(view);
        window.m_remote_page_reached = window.m_remote_page_reached || (uri && !is_app_page(uri));
        window.m_shown_uri = uri ? uri : "";
    } else {
        window.m_page_loading = load_event == WEBKIT_LOAD_STARTED;
    }
    if (load_event == WEBKIT_LOAD_FINISHED && window.m_first_page_pending && !window.m_destroyed) {
        window.first_page_loaded();
    }
    if (window.m_hooks.on_load_state) {
        guarded([&] { window.m_hooks.on_load_state(window); });
    }
}

GtkWidget* GtkWebviewWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
    auto& window = *static_cast<GtkWebviewWindow*>(self);
    // A script's window.open comes here without a new-window decision before it. The shell never opens a
    // second web view; the handler decides what becomes of an address that the user asked for.
    if (window.m_new_window_handler && webkit_navigation_action_is_user_gesture(action)) {
        if (const auto url = request_url(action)) {
            guarded([&] { window.m_new_window_handler(*url); });
        }
    }
    return nullptr;
}

gboolean GtkWebviewWindow::on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri,
                                          GError* error, gpointer self) {
    auto& window = *static_cast<GtkWebviewWindow*>(self);
    if (was_cancelled(error) || !failing_uri) {
        return FALSE;
    }
    auto url = parse_url(failing_uri);
    report(std::string("the page ") + failing_uri + " could not be loaded: " + error->message);
    std::optional<WindowPage> instead;
    if (url) {
        // A page that failed to load never replaced the one shown before it.
        auto shown = parse_url(window.m_shown_uri);
        const FailedLoad failed{std::move(*url), shown ? std::optional<Url>(std::move(*shown)) : std::nullopt,
                                failure_reason(error, window.m_redirects)};
        guarded([&] { instead = window.m_load_failed_handler(failed); });
    }
    if (!instead) {
        return FALSE;
    }
    // In place of the engine's error page. Loading the page that is shown already, fragment and all, loads it
    // afresh; one that differs only in its fragment stays and hears of the new fragment.
    webkit_web_view_load_uri(view, page_uri(*instead).c_str());
    return TRUE;
}

} // namespace webshell::gtk
