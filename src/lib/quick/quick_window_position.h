#pragma once

#include "webshell/core/geometry.h"

namespace kestmor {

// Where the quick window goes on `monitor`, in physical pixels, for a window of `window` size; signed 32-bit
// arithmetic, each division truncating toward zero.
// - Where the program places windows (X11, the monitor under the pointer): centred across the monitor, its
//   top a quarter of the monitor's height down.
// - Where the compositor places them (Wayland, the monitor the user works on): centred both ways on the
//   monitor's work area (the whole monitor when that is not known), where such compositors put a window of
//   their own choosing too, so the request and a compositor that ignores it agree.
webshell::PhysicalPosition quick_window_position(webshell::WindowPositions positions,
                                                 const webshell::Monitor& monitor,
                                                 webshell::PhysicalSize window);

} // namespace kestmor
