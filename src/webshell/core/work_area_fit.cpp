#include "webshell/core/work_area_fit.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace webshell {
namespace {

// Wide enough that no sum of a place and a size read from a file overflows.
using Wide = std::int64_t;

Wide overlap(Wide start_a, Wide length_a, Wide start_b, Wide length_b) {
    return std::max<Wide>(0, std::min(start_a + length_a, start_b + length_b) - std::max(start_a, start_b));
}

// How far a point range [start, start + length) lies from another along one axis; 0 when they touch.
Wide gap(Wide start_a, Wide length_a, Wide start_b, Wide length_b) {
    return std::max<Wide>({0, start_b - (start_a + length_a), start_a - (start_b + length_b)});
}

// Moves a range of `length` the least distance that puts it inside [start, start + room).
Wide keep_inside(Wide position, Wide length, Wide start, Wide room) {
    return std::clamp(position, start, start + room - length);
}

} // namespace

std::optional<ScreenArea> work_area_for(const ScreenArea& window, std::span<const ScreenArea> work_areas) {
    std::optional<ScreenArea> best;
    Wide best_shown = 0;
    Wide best_distance = std::numeric_limits<Wide>::max();
    for (const ScreenArea& area : work_areas) {
        const Wide shown = overlap(window.x, std::max(window.width, 1), area.x, area.width) *
                           overlap(window.y, std::max(window.height, 1), area.y, area.height);
        if (shown > best_shown) {
            best = area;
            best_shown = shown;
            continue;
        }
        if (best_shown > 0) {
            continue;
        }
        const Wide dx = gap(window.x, std::max(window.width, 1), area.x, area.width);
        const Wide dy = gap(window.y, std::max(window.height, 1), area.y, area.height);
        const Wide distance = dx * dx + dy * dy;
        if (distance < best_distance) {
            best = area;
            best_distance = distance;
        }
    }
    return best;
}

ScreenArea fit_into_work_area(const ScreenArea& window, const ScreenArea& work_area) {
    const int width = std::clamp(window.width, 1, std::max(work_area.width, 1));
    const int height = std::clamp(window.height, 1, std::max(work_area.height, 1));
    return {.x = int(keep_inside(window.x, width, work_area.x, std::max(work_area.width, 1))),
            .y = int(keep_inside(window.y, height, work_area.y, std::max(work_area.height, 1))),
            .width = width,
            .height = height};
}

} // namespace webshell
