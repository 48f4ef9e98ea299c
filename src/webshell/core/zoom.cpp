#include "webshell/core/zoom.h"

#include <array>

namespace webshell {
namespace {

constexpr std::array levels{0.3, 0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 4.0, 5.0};
// Levels closer than this count as the same rung, so a level read back with rounding still steps once.
constexpr double tolerance = 0.001;

} // namespace

double next_zoom_level(double current, ZoomStep step) {
    switch (step) {
    case ZoomStep::reset:
        return 1.0;
    case ZoomStep::in:
        for (double level : levels) {
            if (level > current + tolerance) {
                return level;
            }
        }
        return levels.back();
    case ZoomStep::out:
        for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
            if (*level < current - tolerance) {
                return *level;
            }
        }
        return levels.front();
    }
    return current;
}

} // namespace webshell
