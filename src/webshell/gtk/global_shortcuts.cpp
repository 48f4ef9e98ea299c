#include "webshell/gtk/global_shortcuts.h"

#include "webshell/gtk/portal_global_shortcuts.h"
#include "webshell/gtk/x11_global_shortcuts.h"

#include <gdk/gdk.h>
#include <gdk/gdkwayland.h>

namespace webshell::gtk {

std::unique_ptr<GlobalShortcuts>
global_shortcuts_of_gdk_display(GlobalShortcuts::Handler handler,
                                GlobalShortcuts::NotGlobalHandler not_global) {
    GdkDisplay* display = gdk_display_get_default();
    // A Wayland client sees no key outside its own windows; the desktop binds keys for it, where it offers
    // that at all.
    if (display && GDK_IS_WAYLAND_DISPLAY(display)) {
        return std::make_unique<PortalGlobalShortcuts>(std::move(handler), std::move(not_global));
    }
    return std::make_unique<X11GlobalShortcuts>(std::move(handler));
}

} // namespace webshell::gtk
