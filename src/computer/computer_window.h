#pragma once

#include "webshell/core/window_settings.h"

namespace webshell {
class App;
}

namespace kestmor {

// The background of the Computer page (its theme colour).
inline constexpr webshell::RgbColour computer_page_background{0x0b, 0x0c, 0x0c};

// The Computer window as it is built on its first request.
webshell::WindowSettings computer_window_settings();

// Creates the Computer window on its first request and gives it the focus; later requests bring the same
// window back (unminimized, shown, focused) with its page as it was, since closing it only hides it. Its
// file drags reach the page through the program's window-event handler. Safe from any thread: the lookup
// and the creation happen together on the main thread. A failure is reported and otherwise ignored; the
// next request tries again.
void open_computer_window(webshell::App& app);

} // namespace kestmor
