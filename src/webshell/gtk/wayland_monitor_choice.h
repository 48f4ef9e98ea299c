#pragma once

#include "webshell/gtk/glib_ptr.h"

#include <gtk/gtk.h>

namespace webshell::gtk {

// The monitor the user works on, for a Wayland client, which never learns where the pointer is outside its
// own surfaces: the monitor of the program's window that last had the keyboard (the quick or the Computer
// window a capture is asked from, noted while it still shows), else the monitor of the program's surface
// under the pointer, else the primary monitor. On the main thread.
class WaylandMonitorChoice {
public:
    // One of the program's windows took the keyboard.
    void note_focus(GtkWindow* window);
    // None only when the display has no monitor at all.
    GdkMonitor* choose(GdkDisplay* display) const;

private:
    GObjectPtr<GdkMonitor> m_last_focused;
};

} // namespace webshell::gtk
