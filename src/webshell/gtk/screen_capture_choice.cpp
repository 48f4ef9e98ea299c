#include "webshell/gtk/screen_capture_choice.h"

#include "webshell/core/diagnostics.h"
#include "webshell/gtk/portal_screen_capture.h"
#include "webshell/gtk/x11_screen_capture.h"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

namespace webshell::gtk {
namespace {

// As long as the bus itself waits for a call's answer by default: the portal may show the user a question
// first, and a grab never waits for ever.
constexpr std::chrono::milliseconds portal_timeout{25000};

// The monitors where the compositor lays them out, in logical pixels; on the main thread.
std::expected<std::vector<LayoutArea>, std::string> monitor_layout() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) {
        return std::unexpected("there is no display");
    }
    std::vector<LayoutArea> layout;
    for (int index = 0; index < gdk_display_get_n_monitors(display); ++index) {
        GdkRectangle area;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, index), &area);
        layout.push_back({area.x, area.y, area.width, area.height});
    }
    return layout;
}

} // namespace

std::unique_ptr<ScreenCapture> screen_capture_of_gdk_display(MainThread& main_thread, std::stop_token stop) {
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display)) {
        return x11_screen_capture_of_gdk_display();
    }
    if (display && GDK_IS_WAYLAND_DISPLAY(display)) {
        auto layout = [&main_thread] {
            return main_thread.call<std::vector<LayoutArea>>([] { return monitor_layout(); });
        };
        return std::make_unique<PortalScreenCapture>(std::move(layout), std::move(stop), portal_timeout);
    }
    report("screen capture needs an X11 display or a Wayland desktop");
    return nullptr;
}

} // namespace webshell::gtk
