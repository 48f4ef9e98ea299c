#pragma once

#include "webshell/core/window_event.h"

namespace webshell {
class App;
class Window;
} // namespace webshell

namespace kestmor {

// Windows hide instead of closing (only the capture window really closes), the quick window hides when it
// loses the focus unless a capture is running, and the Computer window's file drags go to its page. Runs on
// the main thread.
void handle_window_event(webshell::App& app, webshell::Window& window, webshell::WindowEvent& event);

} // namespace kestmor
