/*
 * Answers screen-capture requests on X11 by opening a fresh Connection for each call and listing
 * the monitors through RandR's monitor list, or taking the whole root window when the server has
 * none. The asked-for id or point is then matched against that list. A grab clips the chosen
 * monitor to the root window with on_screen and copies its pixels, either through an
 * X11SharedImage or through XGetImage. The pixels are converted to RGBA once check_pixel_layout
 * accepts the server's layout. Errors of X requests are read from the connection's X11ErrorTrap.
 * If the shared-memory path fails, it is reported and the plain copy follows.
 */
#include "webshell/gtk/x11_screen_capture.h"

#include "webshell/core/bgrx_to_rgba.h"
#include "webshell/core/diagnostics.h"
#include "webshell/gtk/x11_error_trap.h"
#include "webshell/gtk/x11_shared_image.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <algorithm>
#include <gdk/gdkx.h>
#include <memory>
#include <optional>
#include <span>

namespace webshell::gtk {
namespace {

// The display id of a server without RandR monitors: its whole root window. No monitor's name atom is
// None, so it never stands for a monitor.
constexpr DisplayId whole_screen = None;

// Deleters for unique_ptr, so that each early return releases the Xlib resource it got.
struct CloseDisplay {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
struct DestroyImage {
    void operator()(XImage* image) const { XDestroyImage(image); }
};
struct FreeMonitors {
    void operator()(XRRMonitorInfo* monitors) const { XRRFreeMonitors(monitors); }
};

// A connection of one call, whose errors that call reads from its trap.
class Connection {
public:
    // An empty name shows in the error as "(no display)" rather than as an empty string.
    static std::expected<std::unique_ptr<Connection>, std::string> open(const std::string& name) {
        std::unique_ptr<Display, CloseDisplay> display(XOpenDisplay(name.c_str()));
        if (!display) {
            return std::unexpected("cannot connect to the X server " +
                                   (name.empty() ? std::string("(no display)") : name));
        }
        return std::make_unique<Connection>(std::move(display));
    }

    // Members start in declaration order, m_display before m_trap, so the trap is built on a
    // connection that is already open.
    explicit Connection(std::unique_ptr<Display, CloseDisplay> display)
        : m_display(std::move(display)), m_trap(std::in_place, m_display.get()) {}
    ~Connection() {
        // The trap goes first, while the connection still stands: it waits for the last errors.
        m_trap.reset();
    }

    Display* display() const { return m_display.get(); }
    X11ErrorTrap& trap() { return *m_trap; }
    Window root() const { return DefaultRootWindow(m_display.get()); }

private:
    std::unique_ptr<Display, CloseDisplay> m_display;
    std::optional<X11ErrorTrap> m_trap;
};

// A monitor's rectangle in root-window pixels, known by its RandR name atom, or by whole_screen
// for the fallback.
struct MonitorArea {
    DisplayId id = whole_screen;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    // The bounds are half-open, so a point on the right or bottom edge belongs to the neighbour: a
    // monitor at x=1920 with width 1920 holds px from 1920 up to, but not including, 3840. The
    // sums are done in double, so x + width cannot overflow int.
    bool contains(double px, double py) const {
        return px >= x && py >= y && px < double(x) + width && py < double(y) + height;
    }
};

bool has_monitor_list(Display* display) {
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    return XRRQueryExtension(display, &event_base, &error_base) && XRRQueryVersion(display, &major, &minor) &&
           (major > 1 || (major == 1 && minor >= 5));
}

// The active monitors in the server's order, or the whole root window when it lists none.
std::expected<std::vector<MonitorArea>, std::string> active_monitors(Connection& connection) {
    Display* display = connection.display();
    const int screen = DefaultScreen(display);
    // whole is the answer both for a server without the monitor list and for one that lists no
    // monitors.
    const MonitorArea whole{whole_screen, 0, 0, DisplayWidth(display, screen),
                            DisplayHeight(display, screen)};
    if (!has_monitor_list(display)) {
        return std::vector{whole};
    }
    int count = 0;
    // True asks for active monitors only, and the list is freed with XRRFreeMonitors on every
    // return.
    std::unique_ptr<XRRMonitorInfo, FreeMonitors> listed(
        XRRGetMonitors(display, connection.root(), True, &count));
    // A null list means the request failed; the message comes from the trap's failure, with this
    // text as its description.
    if (!listed) {
        return std::unexpected(connection.trap().failure("the X server did not list its monitors"));
    }
    if (count <= 0) {
        return std::vector{whole};
    }
    std::vector<MonitorArea> monitors;
    // Each monitor's name atom becomes its id, which stays the same from one call to the next,
    // unlike its index.
    for (const XRRMonitorInfo& monitor : std::span(listed.get(), std::size_t(count))) {
        monitors.push_back({DisplayId(monitor.name), monitor.x, monitor.y, monitor.width, monitor.height});
    }
    return monitors;
}

// The part of the monitor that the root window holds: a monitor may be declared larger than the screen.
std::optional<MonitorArea> on_screen(Display* display, MonitorArea area) {
    // The monitor is clamped to the screen's rectangle. For example, a 1920x1080 monitor at x=-100
    // on a 3000-wide screen gives left 0, right 1820 and width 1820. A monitor entirely off the
    // screen gives nullopt.
    const int screen = DefaultScreen(display);
    const int left = std::max(area.x, 0);
    const int top = std::max(area.y, 0);
    const int right = std::min(area.x + area.width, DisplayWidth(display, screen));
    const int bottom = std::min(area.y + area.height, DisplayHeight(display, screen));
    if (right <= left || bottom <= top) {
        return std::nullopt;
    }
    return MonitorArea{area.id, left, top, right - left, bottom - top};
}

// The server's pixels must be what the conversion reads: 32 bits with red, green and blue in the low
// three bytes, least significant byte first.
std::expected<void, std::string> check_pixel_layout(const XImage& image) {
    // Any other depth, byte order or channel masks, such as 16-bit or MSBFirst images, are refused
    // rather than converted wrongly.
    if (image.bits_per_pixel != 32 || image.byte_order != LSBFirst || image.red_mask != 0xff0000 ||
        image.green_mask != 0xff00 || image.blue_mask != 0xff) {
        return std::unexpected("the X server's pixel format is not supported (" +
                               std::to_string(image.bits_per_pixel) + " bits a pixel)");
    }
    return {};
}

std::expected<RgbaImage, std::string> to_rgba(const XImage& image, const MonitorArea& area) {
    if (auto layout = check_pixel_layout(image); !layout) {
        return std::unexpected(layout.error());
    }
    // The picture takes the area's size, while bytes_per_line is passed on its own, because rows
    // may be padded beyond width × 4.
    auto picture = RgbaImage::uninitialised(std::uint32_t(area.width), std::uint32_t(area.height));
    bgrx_to_rgba(reinterpret_cast<const std::uint8_t*>(image.data), std::size_t(image.bytes_per_line),
                 picture);
    return picture;
}

// The segment is made for this one call at the area's size. It is released when image leaves
// scope, which happens only after to_rgba has copied the pixels out.
std::expected<RgbaImage, std::string> grab_shared(Connection& connection, const MonitorArea& area) {
    auto image = X11SharedImage::create(connection.display(), connection.trap(), unsigned(area.width),
                                        unsigned(area.height));
    if (!image) {
        return std::unexpected(image.error());
    }
    const auto pixels = (*image)->grab(connection.root(), area.x, area.y);
    if (!pixels) {
        return std::unexpected(pixels.error());
    }
    return to_rgba(**pixels, area);
}

// XGetImage carries the pixels over the socket; a null image means the request failed, and the
// trap supplies the reason.
std::expected<RgbaImage, std::string> grab_plain(Connection& connection, const MonitorArea& area) {
    std::unique_ptr<XImage, DestroyImage> image(XGetImage(connection.display(), connection.root(), area.x,
                                                          area.y, unsigned(area.width), unsigned(area.height),
                                                          AllPlanes, ZPixmap));
    if (!image) {
        return std::unexpected(connection.trap().failure("the X server could not copy the screen"));
    }
    return to_rgba(*image, area);
}

} // namespace

// A scale of zero or below becomes 1, so point coordinates are never multiplied by zero.
// Installing the error handler is why construction belongs on the main thread.
X11ScreenCapture::X11ScreenCapture(std::string display_name, int scale, SharedMemoryGrab shared_memory)
    : m_display_name(std::move(display_name)), m_scale(std::max(scale, 1)), m_shared_memory(shared_memory) {
    X11ErrorTrap::install_handler();
}

// Points are converted to physical pixels with the screen's single scale: scale 2 maps (960, 10)
// to (1920, 20). Monitors are searched in the server's order, so where two overlap the first one
// listed wins.
std::expected<DisplayId, std::string> X11ScreenCapture::display_at_point(double x, double y) {
    auto connection = Connection::open(m_display_name);
    if (!connection) {
        return std::unexpected(connection.error());
    }
    const auto monitors = active_monitors(**connection);
    if (!monitors) {
        return std::unexpected(monitors.error());
    }
    const double px = x * m_scale;
    const double py = y * m_scale;
    const auto found =
        std::ranges::find_if(*monitors, [&](const MonitorArea& monitor) { return monitor.contains(px, py); });
    if (found == monitors->end()) {
        return std::unexpected("no display shows the point (" + std::to_string(x) + ", " + std::to_string(y) +
                               ")");
    }
    return found->id;
}

// Each call opens its own connection and lists the monitors anew, so the answer reflects the
// monitors as they are now.
std::expected<std::vector<DisplayId>, std::string> X11ScreenCapture::active_displays() {
    auto connection = Connection::open(m_display_name);
    if (!connection) {
        return std::unexpected(connection.error());
    }
    const auto monitors = active_monitors(**connection);
    if (!monitors) {
        return std::unexpected(monitors.error());
    }
    std::vector<DisplayId> ids;
    for (const MonitorArea& monitor : *monitors) {
        ids.push_back(monitor.id);
    }
    return ids;
}

std::expected<RgbaImage, std::string> X11ScreenCapture::grab(DisplayId display) {
    auto connection = Connection::open(m_display_name);
    if (!connection) {
        return std::unexpected(connection.error());
    }
    const auto monitors = active_monitors(**connection);
    if (!monitors) {
        return std::unexpected(monitors.error());
    }
    // Monitors are matched by name atom, not by position, so a monitor unplugged between
    // active_displays and grab gives an error instead of another screen's picture.
    const auto found = std::ranges::find(*monitors, display, &MonitorArea::id);
    if (found == monitors->end()) {
        return std::unexpected("the display is no longer connected");
    }
    const auto area = on_screen((*connection)->display(), *found);
    if (!area) {
        return std::unexpected("the display shows no part of the screen");
    }
    // Shared memory is tried only when it is allowed and the server announces MIT-SHM. Any failure
    // there, such as a server that cannot reach the segment, is reported, and the plain copy then
    // runs on the same connection.
    if (m_shared_memory == SharedMemoryGrab::when_offered && XShmQueryExtension((*connection)->display())) {
        auto picture = grab_shared(**connection, *area);
        if (picture) {
            return picture;
        }
        report("screen grab without shared memory: " + picture.error());
    }
    return grab_plain(**connection, *area);
}

// gdk_display_get_name gives a name that XOpenDisplay accepts, so the capture's own connections
// reach the same server as the toolkit's.
std::unique_ptr<ScreenCapture> x11_screen_capture_of_gdk_display() {
    GdkDisplay* display = gdk_display_get_default();
    // X11 has one scale factor for the whole screen.
    const int scale = gdk_window_get_scale_factor(gdk_get_default_root_window());
    return std::make_unique<X11ScreenCapture>(gdk_display_get_name(display), scale);
}

} // namespace webshell::gtk
