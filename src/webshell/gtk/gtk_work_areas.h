#pragma once

#include "webshell/core/work_area_fit.h"

#include <optional>
#include <vector>

namespace webshell::gtk {

// Every monitor's work area as the desktop reports it (the whole monitor where no panel is known), in the
// toolkit's logical pixels.
std::vector<ScreenArea> monitor_work_areas();

// The work area of the monitor where a window appears when nothing places it: the primary monitor, or the
// first one where none is primary. None without a monitor.
std::optional<ScreenArea> primary_work_area();

} // namespace webshell::gtk
