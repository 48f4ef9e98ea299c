#pragma once

namespace webshell {

enum class ZoomStep { in, out, reset };

// The page zoom after one step, on a fixed ladder of levels from 30% to 500% like a browser's; a level
// between two rungs moves to the next rung in the step's direction.
double next_zoom_level(double current, ZoomStep step);

} // namespace webshell
