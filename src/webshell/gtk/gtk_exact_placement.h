#pragma once

#include <gtk/gtk.h>

namespace webshell::gtk {

// Makes the window cover exactly `area` (in the toolkit's pixels), also when it is not resizable. Without a
// window manager the window simply takes that place and size. A window manager may move a window off the
// panels or shrink it to the work area; one that supports full-screen windows is asked to show this one full
// screen on the monitor that holds the area, which covers that monitor whole, panels included. A Wayland
// compositor places windows itself, so there the window always goes full screen on that monitor.
void place_exactly(GtkWindow* window, const GdkRectangle& area);

} // namespace webshell::gtk
