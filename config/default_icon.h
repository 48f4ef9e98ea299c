#pragma once

#include "config/app_context.h"

namespace kestmor {

// The application icon as 32 × 32 RGBA pixels, rows top to bottom, taken from icons/32x32.rgba at build time.
const RgbaIcon& default_icon_pixels();

} // namespace kestmor
