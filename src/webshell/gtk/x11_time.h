#pragma once

#include <gdk/gdk.h>

namespace webshell::gtk {

// The X server's current time for a realized window, for requests that a window manager honours only with a
// recent timestamp; GDK_CURRENT_TIME off X11. Kept apart because Xlib's macros clash with our names.
guint32 server_time(GdkWindow* window);

} // namespace webshell::gtk
