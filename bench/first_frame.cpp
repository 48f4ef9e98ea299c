// Watches the X display for the first frame that a program's window paints, for bench/startup.sh: it polls
// every top-level window that is mapped and at least 300 x 300 pixels, and prints the wall-clock time (epoch
// milliseconds) at which a small patch around a given point of such a window first shows a given colour.
// Started before the program, it sees the window from the moment it is mapped; what counts as "painted" is
// the colour of the page that the program shows first.
//
// Usage: first_frame COLOUR X_FRACTION Y_FRACTION TIMEOUT_S
//   COLOUR      the page's colour at that point, as rrggbb
//   X_FRACTION  where across the window the point lies, 0 to 1
//   Y_FRACTION  where down the window, 0 to 1
// Exits 1 when no window showed the colour within TIMEOUT_S seconds.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr int min_window_side = 300;
// Half the side of the patch looked at, and how far a channel may be from the colour.
constexpr int patch_radius = 4;
constexpr int tolerance = 3;
constexpr auto poll_interval = std::chrono::milliseconds(4);

struct Target {
    unsigned red;
    unsigned green;
    unsigned blue;
    double x_fraction;
    double y_fraction;
};

bool near(unsigned value, unsigned expected) {
    return value + tolerance >= expected && value <= expected + tolerance;
}

// Whether the patch around the target point of `window` shows the colour. Windows come and go; an X error
// of a window that went away is ignored by the handler below.
bool shows_colour(Display* display, Window window, const Target& target) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable ||
        attributes.width < min_window_side || attributes.height < min_window_side) {
        return false;
    }
    const int x = int(attributes.width * target.x_fraction) - patch_radius;
    const int y = int(attributes.height * target.y_fraction) - patch_radius;
    const unsigned side = 2 * patch_radius + 1;
    // XDestroyImage is a macro, so it is called from a deleter of this file's own.
    const auto destroy = [](XImage* image) { XDestroyImage(image); };
    std::unique_ptr<XImage, decltype(destroy)> image(
        XGetImage(display, window, x, y, side, side, AllPlanes, ZPixmap), destroy);
    if (!image) {
        return false;
    }
    for (unsigned row = 0; row < side; ++row) {
        for (unsigned column = 0; column < side; ++column) {
            const unsigned long pixel = XGetPixel(image.get(), int(column), int(row));
            if (near((pixel >> 16) & 0xff, target.red) && near((pixel >> 8) & 0xff, target.green) &&
                near(pixel & 0xff, target.blue)) {
                return true;
            }
        }
    }
    return false;
}

bool any_window_shows(Display* display, const Target& target) {
    Window root_return;
    Window parent;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) {
        return false;
    }
    std::unique_ptr<Window, decltype(&XFree)> owned(children,
                                                    [](void* data) { return data ? XFree(data) : 0; });
    for (unsigned index = 0; index < count; ++index) {
        if (shows_colour(display, children[index], target)) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s COLOUR X_FRACTION Y_FRACTION TIMEOUT_S\n", argv[0]);
        return 2;
    }
    const unsigned long colour = std::strtoul(argv[1], nullptr, 16);
    const Target target{unsigned(colour >> 16) & 0xff, unsigned(colour >> 8) & 0xff, unsigned(colour) & 0xff,
                        std::atof(argv[2]), std::atof(argv[3])};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[4]));
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "first_frame: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    while (std::chrono::steady_clock::now() < deadline) {
        if (any_window_shows(display, target)) {
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            std::printf("%.1f\n", std::chrono::duration<double, std::milli>(now).count());
            XCloseDisplay(display);
            return 0;
        }
        std::this_thread::sleep_for(poll_interval);
    }
    XCloseDisplay(display);
    std::fprintf(stderr, "first_frame: no window showed #%06lx within the time\n", colour);
    return 1;
}
