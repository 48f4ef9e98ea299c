#pragma once

#include <gtk/gtk.h>

namespace webshell::gtk {

// Repaints the whole window when part of it is uncovered on an X screen without a compositing manager.
//
// There, a window that lay over ours (a menu of our menu bar, the quick window, another program's window)
// leaves an exposed area behind that the X server asks us to repaint. GTK repaints it, but the web view, in
// its accelerated mode, does not put its frame back into such a repaint, so the area keeps the window's
// plain background until something else redraws the view. A redraw that GTK starts for the whole window does
// bring the frame back, without any work in the page's process. Turning the accelerated mode off would mend
// this too, but costs every page its hardware rendering; with a compositing manager nothing is ever exposed
// this way and nothing changes.
void repaint_on_expose(GtkWindow* window);

} // namespace webshell::gtk
