#include "webshell/gtk/x11_expose_repaint.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace webshell::gtk {
namespace {

GdkFilterReturn on_x_event(GdkXEvent* native, GdkEvent*, gpointer window) {
    const auto* event = static_cast<const XEvent*>(native);
    // One repaint for a series of exposed rectangles: the last one of the series has a count of 0.
    if (event->type == Expose && event->xexpose.count == 0 &&
        !gdk_screen_is_composited(gtk_widget_get_screen(GTK_WIDGET(window)))) {
        gtk_widget_queue_draw(GTK_WIDGET(window));
    }
    return GDK_FILTER_CONTINUE;
}

void on_realize(GtkWidget* widget, gpointer) {
    GdkWindow* native = gtk_widget_get_window(widget);
    // The filter goes with the GDK window, which the widget outlives.
    if (native && GDK_IS_X11_WINDOW(native)) {
        gdk_window_add_filter(native, on_x_event, widget);
    }
}

} // namespace

void repaint_on_expose(GtkWindow* window) {
    g_signal_connect(window, "realize", G_CALLBACK(on_realize), nullptr);
    if (gtk_widget_get_realized(GTK_WIDGET(window))) {
        on_realize(GTK_WIDGET(window), nullptr);
    }
}

} // namespace webshell::gtk
