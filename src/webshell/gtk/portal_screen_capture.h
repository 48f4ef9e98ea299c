#pragma once

#include "webshell/core/services/screen_capture.h"
#include "webshell/linux/screenshot_portal.h"

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace webshell::gtk {

// Screen capture where the desktop hands out screenshots only through its portal (Wayland sessions): a
// grab asks org.freedesktop.portal.Screenshot for a picture of the whole desktop without a dialog, waits for
// the request's Response, reads the PNG it names (and removes it when it lies in a temporary folder) and
// cuts out the display's monitor. The displays are the monitors that `layout` lists, in its order, known by
// their place in that list; points are the layout's logical pixels.
//
// Each call does its bus work on a main context of its own on the calling thread, never the toolkit's; a
// grab waits at most `timeout` for the portal and gives up as soon as `stop` is requested.
class PortalScreenCapture : public ScreenCapture {
public:
    // The monitors' places in the desktop's layout, read where the toolkit lives; safe from any thread.
    using LayoutReader = std::function<std::expected<std::vector<LayoutArea>, std::string>()>;

    PortalScreenCapture(LayoutReader layout, std::stop_token stop, std::chrono::milliseconds timeout);

    std::expected<DisplayId, std::string> display_at_point(double x, double y) override;
    std::expected<std::vector<DisplayId>, std::string> active_displays() override;
    std::expected<RgbaImage, std::string> grab(DisplayId display) override;

private:
    LayoutReader m_layout;
    std::stop_token m_stop;
    std::chrono::milliseconds m_timeout;
};

} // namespace webshell::gtk
