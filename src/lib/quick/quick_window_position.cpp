/*
 * Computes the quick window's top-left corner on a monitor from the window's size, with one rule
 * for program-placed windows and another for compositor-placed ones.
 */
#include "lib/quick/quick_window_position.h"

namespace kestmor {

webshell::PhysicalPosition quick_window_position(webshell::WindowPositions positions,
                                                 const webshell::Monitor& monitor,
                                                 webshell::PhysicalSize window) {
    if (positions == webshell::WindowPositions::set_by_program) {
        // Example: a monitor at (1920, 0), 2560×1440, and a window 680 wide give x = 1920 + 940 =
        // 2860 and y = 360.
        return {monitor.position.x + (monitor.size.width - window.width) / 2,
                monitor.position.y + monitor.size.height / 4};
    }
    // A zero width or height counts as an unknown work area.
    const bool work_area_known = monitor.work_size.width > 0 && monitor.work_size.height > 0;
    const auto origin = work_area_known ? monitor.work_position : monitor.position;
    const auto area = work_area_known ? monitor.work_size : monitor.size;
    return {origin.x + (area.width - window.width) / 2, origin.y + (area.height - window.height) / 2};
}

} // namespace kestmor
