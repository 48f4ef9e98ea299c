/*
 * Remembers the monitor of the program's last focused window and, when asked, falls back in turn
 * to that monitor if still plugged in, the monitor under the pointer, the primary monitor, then
 * monitor 0. It returns null only when the display has no monitors.
 */
#include "webshell/gtk/wayland_monitor_choice.h"

namespace webshell::gtk {
namespace {

// A monitor that the display still has: one that was unplugged stays a valid object as long as it is held.
bool still_connected(GdkDisplay* display, GdkMonitor* monitor) {
    // Identity check: an unplugged monitor is still a live object, but it no longer appears in the
    // display's list.
    for (int index = 0; index < gdk_display_get_n_monitors(display); ++index) {
        if (gdk_display_get_monitor(display, index) == monitor) {
            return true;
        }
    }
    return false;
}

GdkMonitor* monitor_under_pointer(GdkDisplay* display) {
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    GdkWindow* under = pointer ? gdk_device_get_window_at_position(pointer, nullptr, nullptr) : nullptr;
    // The toplevel makes a pointer over a child surface count for its window's monitor.
    return under ? gdk_display_get_monitor_at_window(display, gdk_window_get_toplevel(under)) : nullptr;
}

} // namespace

void WaylandMonitorChoice::note_focus(GtkWindow* window) {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    // An unrealized window has no surface, so the earlier choice is kept.
    if (!surface) {
        return;
    }
    if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(surface), surface)) {
        // The held reference keeps the monitor alive after an unplug, which is why choose checks
        // still_connected.
        m_last_focused = retain(monitor);
    }
}

GdkMonitor* WaylandMonitorChoice::choose(GdkDisplay* display) const {
    if (m_last_focused && still_connected(display, m_last_focused.get())) {
        return m_last_focused.get();
    }
    if (GdkMonitor* under = monitor_under_pointer(display)) {
        return under;
    }
    if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) {
        return primary;
    }
    return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

} // namespace webshell::gtk
