#pragma once

#include "webshell/core/window_settings.h"

namespace kestmor {

// The window that shows the frozen screen while a capture runs: hidden until placed over its monitor,
// undecorated, on top, kept exactly where it is put, closed at the end of every capture.
webshell::WindowSettings capture_window_settings();

} // namespace kestmor
