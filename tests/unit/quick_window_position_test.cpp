/*
 * Tests quick_window_position, which picks the quick window's top-left corner on a monitor. When
 * the program places windows, it centres horizontally on the whole monitor and puts the top a
 * quarter of the monitor's height down. When the compositor places them, it centres both ways on
 * the work area and falls back to the whole monitor when no work area is known.
 */
#include "lib/quick/quick_window_position.h"

#include <gtest/gtest.h>

namespace {

using webshell::Monitor;
using webshell::PhysicalSize;
using webshell::WindowPositions;

TEST(QuickWindowPosition, UnderThePointerWhereTheProgramPlacesItCentredOnTheWorkAreaWhereTheCompositorDoes) {
    const Monitor second{"second", {1920, 0}, {2560, 1440}, 1, {1920, 0}, {2560, 1400}};
    // A panel of 30 pixels along the top.
    const Monitor with_panel{"panel", {0, 0}, {1440, 900}, 1, {0, 30}, {1440, 870}};
    const Monitor offset{"offset", {1440, 100}, {1280, 800}, 1, {1440, 100}, {1280, 800}};
    const Monitor unknown_work_area{"bare", {0, 0}, {1440, 900}, 1, {}, {}};
    const Monitor odd{"odd", {0, 0}, {1441, 901}, 1, {0, 0}, {1441, 901}};
    struct Case {
        const char* name;
        WindowPositions positions;
        Monitor monitor;
        PhysicalSize window;
        std::int32_t x;
        std::int32_t y;
    };
    // For "x11 second monitor", x = 1920 + (2560 - 680) / 2 = 2860 and y = 1440 / 4 = 360. For
    // "wayland panel", x = (1440 - 680) / 2 = 380 and y = 30 + (870 - 156) / 2 = 387. For "window
    // too wide", (1441 - 2000) / 2 = -279 and (901 - 1000) / 2 = -49.
    const Case cases[] = {
        // The work area plays no part under X11: centred across, a quarter of the height down.
        {"x11 second monitor", WindowPositions::set_by_program, second, {680, 156}, 2860, 360},
        {"x11 panel", WindowPositions::set_by_program, with_panel, {680, 156}, 380, 225},
        {"wayland panel", WindowPositions::chosen_by_compositor, with_panel, {680, 156}, 380, 387},
        {"wayland second monitor", WindowPositions::chosen_by_compositor, offset, {680, 156}, 1740, 422},
        {"wayland without a work area",
         WindowPositions::chosen_by_compositor,
         unknown_work_area,
         {680, 156},
         380,
         372},
        // Halves truncate toward zero, also where the window is larger than the area.
        {"wayland odd sizes", WindowPositions::chosen_by_compositor, odd, {680, 156}, 380, 372},
        {"wayland window too wide", WindowPositions::chosen_by_compositor, odd, {2000, 1000}, -279, -49},
    };
    for (const auto& c : cases) {
        const auto position = kestmor::quick_window_position(c.positions, c.monitor, c.window);
        EXPECT_EQ(position.x, c.x) << c.name;
        EXPECT_EQ(position.y, c.y) << c.name;
    }
}

} // namespace
