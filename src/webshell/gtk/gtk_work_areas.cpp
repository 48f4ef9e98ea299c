/*
 * Reads work areas from the default GDK display. One helper copies a monitor's rectangle into a
 * ScreenArea. Both public functions give nothing, an empty list or no value, when there is no
 * display.
 */
#include "webshell/gtk/gtk_work_areas.h"

#include <gtk/gtk.h>

namespace webshell::gtk {
namespace {

ScreenArea work_area_of(GdkMonitor* monitor) {
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    return {area.x, area.y, area.width, area.height};
}

} // namespace

std::vector<ScreenArea> monitor_work_areas() {
    std::vector<ScreenArea> areas;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) {
        return areas;
    }
    for (int index = 0; index < gdk_display_get_n_monitors(display); ++index) {
        areas.push_back(work_area_of(gdk_display_get_monitor(display, index)));
    }
    return areas;
}

std::optional<ScreenArea> primary_work_area() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) {
        return std::nullopt;
    }
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // A display may name no primary monitor; the first monitor stands in then, and with no
    // monitors at all there is no value.
    if (!monitor && gdk_display_get_n_monitors(display) > 0) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    if (!monitor) {
        return std::nullopt;
    }
    return work_area_of(monitor);
}

} // namespace webshell::gtk
