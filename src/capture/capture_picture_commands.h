#pragma once

#include "webshell/core/invoke.h"

namespace webshell {
class App;
class Window;
} // namespace webshell

namespace kestmor {

// The capture page's pictures, both cut from the frozen frame. Only the capture window may ask; any other
// caller gets the error "not allowed".

// The whole frozen screen as a JPEG data URL, for the page to show under the regions.
webshell::InvokeResult capture_image(webshell::App& app, webshell::Window& caller);
// Cuts the region between the two corners (fractions of the frame's width and height, in any order) out of
// the frame at its full resolution and adds it to the capture's shots; answers how many shots it holds.
webshell::InvokeResult capture_finish(webshell::App& app, webshell::Window& caller, double x0, double y0,
                                      double x1, double y1);

} // namespace kestmor
