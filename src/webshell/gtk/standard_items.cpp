/*
 * Carries out the standard menu items for one window. run() first checks that the window has a
 * toolkit window, then sends each item to an editing command on the web view, a window-manager
 * request, or the hiding and About helpers. Hide and Hide Others remember each window they
 * actually hid as a weak reference in m_hidden, and Show All shows the ones still alive and then
 * empties that list. The About dialog is built on first use and kept in m_about while it exists.
 */
#include "webshell/gtk/standard_items.h"

namespace webshell::gtk {
namespace {

// Does nothing when the window has no web view, so editing items on such a window are ignored.
void run_editing_command(GtkWebviewWindow& window, const char* command) {
    if (WebKitWebView* view = window.web_view()) {
        webkit_web_view_execute_editing_command(view, command);
    }
}

// True when any bit of `state` is set on the window's GDK window; a window that has no GDK window
// yet reads as not being in that state.
bool has_state(GtkWebviewWindow& window, GdkWindowState state) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window.gtk_window()));
    return gdk_window && (gdk_window_get_state(gdk_window) & state) != 0;
}

} // namespace

StandardItems::StandardItems(std::string product_name, std::string version, WindowList windows)
    : m_product_name(std::move(product_name)), m_version(std::move(version)), m_windows(std::move(windows)) {}

// m_about is non-null only while the dialog exists, because on_about_response clears it before
// destroying the dialog, so the dialog is never destroyed twice.
StandardItems::~StandardItems() {
    if (m_about) {
        gtk_widget_destroy(m_about);
    }
}

void StandardItems::run(StandardItem item, GtkWebviewWindow& window) {
    GtkWindow* gtk_window = window.gtk_window();
    // Every item needs the toolkit window, the editing ones included, so a window without one
    // ignores all items.
    if (!gtk_window) {
        return;
    }
    switch (item) {
    case StandardItem::about:
        show_about(window);
        break;
    case StandardItem::hide:
        hide(window);
        break;
    case StandardItem::hide_others:
        hide_others(window);
        break;
    case StandardItem::show_all:
        show_all();
        break;
    case StandardItem::close_window:
        gtk_window_close(gtk_window);
        break;
    case StandardItem::undo:
        run_editing_command(window, WEBKIT_EDITING_COMMAND_UNDO);
        break;
    case StandardItem::redo:
        run_editing_command(window, WEBKIT_EDITING_COMMAND_REDO);
        break;
    case StandardItem::cut:
        run_editing_command(window, WEBKIT_EDITING_COMMAND_CUT);
        break;
    case StandardItem::copy:
        run_editing_command(window, WEBKIT_EDITING_COMMAND_COPY);
        break;
    case StandardItem::paste:
        run_editing_command(window, WEBKIT_EDITING_COMMAND_PASTE);
        break;
    case StandardItem::select_all:
        run_editing_command(window, WEBKIT_EDITING_COMMAND_SELECT_ALL);
        break;
    case StandardItem::toggle_full_screen:
        // Full screen is read from the GDK window's current state rather than tracked here, so a
        // switch made by the window manager is followed too.
        if (has_state(window, GDK_WINDOW_STATE_FULLSCREEN)) {
            gtk_window_unfullscreen(gtk_window);
        } else {
            gtk_window_fullscreen(gtk_window);
        }
        break;
    case StandardItem::minimize:
        gtk_window_iconify(gtk_window);
        break;
    case StandardItem::zoom:
        if (gtk_window_is_maximized(gtk_window)) {
            gtk_window_unmaximize(gtk_window);
        } else {
            gtk_window_maximize(gtk_window);
        }
        break;
    }
}

void StandardItems::hide(GtkWebviewWindow& window) {
    // Only a window that hide() reports as hidden is remembered.
    if (window.hide()) {
        m_hidden.push_back(window.weak_from_this());
    }
}

void StandardItems::hide_others(GtkWebviewWindow& window) {
    // Skips the window whose menu was used, and any window whose visibility cannot be read or that
    // is already hidden, so Show All brings back only windows hidden here.
    for (const auto& other : m_windows()) {
        if (other.get() == &window) {
            continue;
        }
        const auto visible = other->is_visible();
        if (visible && *visible && other->hide()) {
            m_hidden.push_back(other);
        }
    }
}

void StandardItems::show_all() {
    // Windows closed since they were hidden have expired references and are skipped; the list is
    // emptied either way, so a second Show All does nothing.
    for (const auto& hidden : m_hidden) {
        if (const auto window = hidden.lock()) {
            (void)window->show();
        }
    }
    m_hidden.clear();
}

void StandardItems::show_about(GtkWebviewWindow& window) {
    // One dialog is shared by all windows: a second About makes it transient for the window now
    // used and presents it, rather than opening another.
    if (!m_about) {
        m_about = gtk_about_dialog_new();
        GtkAboutDialog* about = GTK_ABOUT_DIALOG(m_about);
        gtk_about_dialog_set_program_name(about, m_product_name.c_str());
        if (!m_version.empty()) {
            gtk_about_dialog_set_version(about, m_version.c_str());
        }
        g_signal_connect(m_about, "response", G_CALLBACK(on_about_response), this);
    }
    gtk_window_set_transient_for(GTK_WINDOW(m_about), window.gtk_window());
    gtk_window_present(GTK_WINDOW(m_about));
}

// Any response, closing included, destroys the dialog; m_about is cleared first so that the next
// About builds a fresh dialog.
void StandardItems::on_about_response(GtkDialog* dialog, gint, gpointer self) {
    auto& items = *static_cast<StandardItems*>(self);
    items.m_about = nullptr;
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

} // namespace webshell::gtk
