#pragma once

#include "webshell/core/window_event.h"

namespace webshell {
class App;
class Window;
} // namespace webshell

namespace kestmor {

// Windows hide instead of closing (only the capture window really closes), and the quick window hides when
// it loses the focus unless a capture is running. Runs on the main thread.
void handle_window_event(webshell::App& app, webshell::Window& window, webshell::WindowEvent& event);

} // namespace kestmor
