#pragma once

#include "webshell/core/services/window_state.h"
#include "webshell/core/window.h"
#include "webshell/core/window_event.h"
#include "webshell/core/window_settings.h"
#include "webshell/core/work_area_fit.h"
#include "webshell/core/zoom.h"
#include "webshell/gtk/glib_ptr.h"
#include "webshell/gtk/gtk_background_picture.h"
#include "webshell/gtk/gtk_file_drops.h"
#include "webshell/gtk/page_bridge.h"

#include <functional>
#include <gtk/gtk.h>
#include <memory>
#include <optional>
#include <webkit2/webkit2.h>

namespace webshell::gtk {

class GtkWebviewWindow;

// What a window reports to its application, on the main thread.
struct WindowHooks {
    std::function<void(GtkWebviewWindow&, WindowEvent&)> on_event;
    std::function<void(GtkWebviewWindow&)> on_destroyed;
    // The window-state store, when the window's state is kept; the window records its changes there.
    WindowStateStore* state_store = nullptr;
    // A call that the window's page made over the bridge.
    std::function<void(GtkWebviewWindow&, PageCall, InvokeReply)> on_page_call;
    // Whether a web inspector may attach to the window's page.
    bool developer_extras = false;
    // The window's page began or ended loading.
    std::function<void(GtkWebviewWindow&)> on_load_state;
    // Hands a clicked link to the system opener (see opens_with_system_opener); none when the application
    // has no opener service.
    std::function<void(const std::string& url)> open_link_externally;
};

// A toplevel GTK window holding one WebKit web view.
class GtkWebviewWindow : public Window, public std::enable_shared_from_this<GtkWebviewWindow> {
public:
    struct Key {
        explicit Key() = default;
    };
    GtkWebviewWindow(Key, const WindowSettings& settings, MainThread& main_thread, WindowHooks hooks);
    ~GtkWebviewWindow() override;

    static std::expected<std::shared_ptr<GtkWebviewWindow>, std::string>
    create(const WindowSettings& settings, WebKitWebContext* context, MainThread& main_thread,
           WindowHooks hooks);

    // For the backend, on the main thread.
    GtkWindow* gtk_window() const { return m_window; }
    WebKitWebView* web_view() const { return m_view; }
    bool is_destroyed() const { return m_destroyed || !m_window; }
    bool is_decorated() const { return m_window && gtk_window_get_decorated(m_window); }
    // Whether the window's page waits for the other windows' pages (PageLoad::after_other_windows).
    bool page_waits() const { return m_waiting_page.has_value(); }
    bool page_loading() const { return m_page_loading; }
    // Whether a page from outside the app (not one of its own local pages) has begun to show here.
    bool remote_page_reached() const { return m_remote_page_reached; }
    // Loads the page that waits, if any.
    void load_waiting_page();
    // Puts the menu bar above the web view and its accelerators into the window's keys.
    void attach_menu_bar(GtkWidget* menu_bar, GtkAccelGroup* accelerators);

protected:
    Status show_impl() override;
    Status hide_impl() override;
    Status focus_impl() override;
    Status unminimize_impl() override;
    Status close_impl() override;
    std::expected<bool, std::string> is_visible_impl() override;
    std::expected<bool, std::string> is_focused_impl() override;
    std::expected<PhysicalSize, std::string> outer_size_impl() override;
    Status set_position_impl(PhysicalPosition position) override;
    Status set_size_impl(PhysicalSize size) override;
    Status set_background_picture_impl(const RgbaImage& picture) override;
    Status navigate_impl(const Url& url) override;
    Status eval_impl(const std::string& script, std::function<void()> finished) override;
    Status call_with_text_impl(const std::string& body, const std::string& text,
                               std::function<void()> finished) override;
    std::expected<Url, std::string> url_impl() override;
    Status start_dragging_impl() override;

private:
    bool build(const WindowSettings& settings, WebKitWebContext* context);
    void restore_state();
    // Sets the first size, made no larger than the work area of the monitor where the window will appear.
    void fit_first_size();
    void record_state();
    Status alive() const;
    int scale() const;
    void zoom(ZoomStep step);

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_window_state(GtkWidget*, GdkEvent*, gpointer self);
    static void on_visibility(GtkWidget*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);
    static gboolean on_escape_key(GtkWidget*, GdkEventKey* event, gpointer self);
    static gboolean on_draw_background(GtkWidget* widget, cairo_t* cr, gpointer self);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                                   gpointer self);

    static gboolean on_focus_settled(gpointer self);
    void emit(WindowEventKind kind);
    void emit(WindowEvent event);
    // File drags and drops on the web view, reported as window events.
    FileDropHandlers file_drop_handlers();
    void load(const std::string& uri);
    void present();
    void first_page_loaded();

    WindowHooks m_hooks;
    NavigationHandler m_navigation_handler;
    NewWindowHandler m_new_window_handler;
    LoadFailedHandler m_load_failed_handler;
    EscapeHandler m_escape_handler;
    BackgroundPicture m_background_picture;
    std::optional<RgbColour> m_background_colour;
    bool m_zoom_hotkeys = false;
    // The size the page is to have, and whether the window's size came from its kept state instead.
    LogicalSize m_page_size;
    bool m_size_restored = false;
    // The work area that the window's size and place were fitted to; none for a window placed exactly, or
    // without a monitor.
    std::optional<ScreenArea> m_work_area;
    WindowPlacement m_placement = WindowPlacement::managed;
    // Where an exactly placed window goes, in the toolkit's pixels.
    GdkRectangle m_exact_area{};
    GtkWindow* m_window = nullptr;
    // Holds the menu bar, when there is one, above the web view.
    GtkBox* m_content = nullptr;
    WebKitWebView* m_view = nullptr;
    bool m_destroyed = false;
    // The address of a page that waits to load, and whether a page is loading.
    std::optional<std::string> m_waiting_page;
    bool m_page_loading = false;
    bool m_remote_page_reached = false;
    // A window whose page waited is shown only once that page has loaded; what was asked for meanwhile.
    bool m_first_page_pending = false;
    enum class Reveal { none, show, show_and_focus };
    Reveal m_reveal = Reveal::none;
    std::unique_ptr<PageBridge> m_bridge;
    // The last button pressed in the page, which a window drag continues.
    struct ButtonPress {
        guint button = 0;
        guint32 time = 0;
    };
    std::optional<ButtonPress> m_last_press;
    // The last size and position seen while the window was neither maximized nor full screen.
    WindowState m_state;
    // The page's address as the web view last gave it, and parsed: every call the page makes checks its
    // grant with it, and a page makes many calls from one address.
    std::string m_url_text;
    // The address of the page that last began to show (a load that fails never gets this far).
    std::string m_shown_uri;
    // How many times the load in progress was redirected.
    int m_redirects = 0;
    std::optional<Url> m_url;
    // A focus loss waits this long to be sure: without a window manager, a window that appears under the
    // pointer loses and regains the focus at once when it is then given the focus.
    SourceId m_focus_settle;
};

} // namespace webshell::gtk
