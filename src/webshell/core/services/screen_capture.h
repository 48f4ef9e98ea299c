#pragma once

#include "webshell/core/rgba_image.h"

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace webshell {

// A display as the screen-capture service knows it; valid until the displays change.
using DisplayId = std::uint32_t;

// Grabs what a display shows. Every call is safe from any thread and never touches the toolkit, so that a
// grab runs on a worker while the main loop goes on. Failures come with a text for the user.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    // The active display that contains the point, given in points (physical pixels divided by the screen's
    // scale factor); fails when none does.
    virtual std::expected<DisplayId, std::string> display_at_point(double x, double y) = 0;
    // Every active display, in the system's order.
    virtual std::expected<std::vector<DisplayId>, std::string> active_displays() = 0;
    // The display's whole picture at its pixel size.
    virtual std::expected<RgbaImage, std::string> grab(DisplayId display) = 0;
};

} // namespace webshell
