/*
 * Gives the X server's timestamp for X11 windows and GDK_CURRENT_TIME for null or other windows.
 */
#include "webshell/gtk/x11_time.h"

#include <gdk/gdkx.h>

namespace webshell::gtk {

guint32 server_time(GdkWindow* window) {
    if (window && GDK_IS_X11_WINDOW(window)) {
        return gdk_x11_get_server_time(window);
    }
    return GDK_CURRENT_TIME;
}

} // namespace webshell::gtk
