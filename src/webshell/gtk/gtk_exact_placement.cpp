#include "webshell/gtk/gtk_exact_placement.h"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <optional>

namespace webshell::gtk {
namespace {

bool manager_supports_fullscreen(GdkScreen* screen) {
    // A Wayland compositor places every window itself and lets none cover the panels but a full-screen one.
    if (GDK_IS_WAYLAND_DISPLAY(gdk_screen_get_display(screen))) {
        return true;
    }
    // Without a window manager X11 reports no hint as supported.
    return GDK_IS_X11_SCREEN(screen) &&
           gdk_x11_screen_supports_net_wm_hint(screen,
                                               gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN"));
}

// The number of the monitor that holds the area's centre, as gtk_window_fullscreen_on_monitor counts them.
std::optional<int> monitor_number(GdkDisplay* display, const GdkRectangle& area) {
    GdkMonitor* holding =
        gdk_display_get_monitor_at_point(display, area.x + area.width / 2, area.y + area.height / 2);
    for (int number = 0; number < gdk_display_get_n_monitors(display); ++number) {
        if (gdk_display_get_monitor(display, number) == holding) {
            return number;
        }
    }
    return std::nullopt;
}

} // namespace

void place_exactly(GtkWindow* window, const GdkRectangle& area) {
    // A window that is not resizable keeps its default size or, when larger, its minimum size: the area's
    // size becomes both.
    gtk_window_set_default_size(window, area.width, area.height);
    gtk_widget_set_size_request(GTK_WIDGET(window), area.width, area.height);
    gtk_window_resize(window, area.width, area.height);
    gtk_window_move(window, area.x, area.y);
    GdkScreen* screen = gtk_window_get_screen(window);
    if (!manager_supports_fullscreen(screen)) {
        return;
    }
    if (const auto number = monitor_number(gdk_screen_get_display(screen), area)) {
        gtk_window_fullscreen_on_monitor(window, screen, *number);
    }
}

} // namespace webshell::gtk
