#pragma once

#include "webshell/core/main_thread.h"
#include "webshell/core/services/screen_capture.h"

#include <memory>
#include <stop_token>

namespace webshell::gtk {

// The screen capture for the kind of display the toolkit runs on, chosen once at start: the X server's own
// pixels on X11, the desktop portal's screenshots on Wayland; none (said on standard error) on any other.
// A portal grab reads the monitors' layout through `main_thread` and gives up once `stop` is requested. On
// the main thread.
std::unique_ptr<ScreenCapture> screen_capture_of_gdk_display(MainThread& main_thread, std::stop_token stop);

} // namespace webshell::gtk
