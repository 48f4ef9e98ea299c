#pragma once

#include <optional>
#include <span>

namespace webshell {

// A rectangle of the screen in logical pixels: a window's place and size, or a monitor's work area (the
// monitor less the panels and docks that the desktop keeps free).
struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const ScreenArea&) const = default;
};

// The work area that a window at `window` belongs to: the one that shows the most of it, or, when none shows
// any of it, the nearest one. None when there is no work area at all.
std::optional<ScreenArea> work_area_for(const ScreenArea& window, std::span<const ScreenArea> work_areas);

// The window made to fit the work area: no wider and no taller than the area, and moved by the least distance
// that brings it wholly inside. A window that fits already keeps its place and size.
ScreenArea fit_into_work_area(const ScreenArea& window, const ScreenArea& work_area);

} // namespace webshell
