#pragma once

#include "webshell/core/services/screen_capture.h"

#include <memory>
#include <string>

namespace webshell::gtk {

// Whether a grab may go through shared memory with the X server.
enum class SharedMemoryGrab { when_offered, never };

// Screen capture on X11. The displays are the server's active RandR monitors, in its order, each known by
// the atom of its name, which stays the same from a lookup to the grab; a server without monitors has one
// display, the whole root window. A grab reads the monitor's rectangle of the root window through shared
// memory where the server offers it and plain GetImage otherwise (also when shared memory fails).
//
// Every call opens a connection of its own to the X server, so that calls from any thread never share one
// with the toolkit or with each other, and a server that went away is an error of that call.
class X11ScreenCapture : public ScreenCapture {
public:
    // `display_name` is what XOpenDisplay takes; `scale` is the screen's physical pixels per point, which
    // X11 has once for the whole screen. Make it on the main thread (it installs the process's X error
    // handler, see X11ErrorTrap).
    X11ScreenCapture(std::string display_name, int scale,
                     SharedMemoryGrab shared_memory = SharedMemoryGrab::when_offered);

    std::expected<DisplayId, std::string> display_at_point(double x, double y) override;
    std::expected<std::vector<DisplayId>, std::string> active_displays() override;
    std::expected<RgbaImage, std::string> grab(DisplayId display) override;

private:
    std::string m_display_name;
    int m_scale;
    SharedMemoryGrab m_shared_memory;
};

// The capture of the X server that the toolkit shows its windows on, with the screen's scale factor as the
// toolkit has it now. On the main thread, when the toolkit's display is an X11 one.
std::unique_ptr<ScreenCapture> x11_screen_capture_of_gdk_display();

} // namespace webshell::gtk
