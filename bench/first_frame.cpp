// Watches the X display for the first frame that a program's window paints, for bench/startup.sh: it polls
// every top-level window that is mapped and at least 300 x 300 pixels, and prints the wall-clock time (epoch
// milliseconds) at which a small patch around a given point of such a window first shows one of the given
// colours, and that colour. Started before the program, it sees the window from the moment it is mapped;
// what counts as "painted" is the colour of any page that the program may show first (a page that is
// replaced before it was ever drawn never shows).
//
// Usage: first_frame COLOUR[,COLOUR...] X_FRACTION Y_FRACTION TIMEOUT_S
//   COLOUR      a page's colour at that point, as rrggbb
//   X_FRACTION  where across the window the point lies, 0 to 1
//   Y_FRACTION  where down the window, 0 to 1
// Prints "TIME_MS COLOUR". Exits 1 when no window showed any of the colours within TIMEOUT_S seconds.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int min_window_side = 300;
// Half the side of the patch looked at, and how far a channel may be from the colour.
constexpr int patch_radius = 4;
constexpr int tolerance = 3;
constexpr auto poll_interval = std::chrono::milliseconds(4);

struct Colour {
    unsigned red;
    unsigned green;
    unsigned blue;
};

struct Target {
    std::vector<Colour> colours;
    double x_fraction;
    double y_fraction;
};

bool near(unsigned value, unsigned expected) {
    return value + tolerance >= expected && value <= expected + tolerance;
}

bool is_colour(unsigned long pixel, const Colour& colour) {
    return near((pixel >> 16) & 0xff, colour.red) && near((pixel >> 8) & 0xff, colour.green) &&
           near(pixel & 0xff, colour.blue);
}

// "rrggbb[,rrggbb...]" as colours; none when a part is not six hex digits.
std::optional<std::vector<Colour>> parse_colours(const std::string& text) {
    std::vector<Colour> colours;
    std::istringstream parts(text);
    std::string part;
    while (std::getline(parts, part, ',')) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(part.c_str(), &end, 16);
        if (part.size() != 6 || *end != '\0') {
            return std::nullopt;
        }
        colours.push_back(
            {unsigned(value >> 16) & 0xff, unsigned(value >> 8) & 0xff, unsigned(value) & 0xff});
    }
    if (colours.empty()) {
        return std::nullopt;
    }
    return colours;
}

// The first of the target's colours that the patch around the target point of `window` shows, if any.
// Windows come and go; an X error of a window that went away is ignored by the handler below.
const Colour* shown_colour(Display* display, Window window, const Target& target) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable ||
        attributes.width < min_window_side || attributes.height < min_window_side) {
        return nullptr;
    }
    const int x = int(attributes.width * target.x_fraction) - patch_radius;
    const int y = int(attributes.height * target.y_fraction) - patch_radius;
    const unsigned side = 2 * patch_radius + 1;
    // XDestroyImage is a macro, so it is called from a deleter of this file's own.
    const auto destroy = [](XImage* image) { XDestroyImage(image); };
    std::unique_ptr<XImage, decltype(destroy)> image(
        XGetImage(display, window, x, y, side, side, AllPlanes, ZPixmap), destroy);
    if (!image) {
        return nullptr;
    }
    for (unsigned row = 0; row < side; ++row) {
        for (unsigned column = 0; column < side; ++column) {
            const unsigned long pixel = XGetPixel(image.get(), int(column), int(row));
            for (const Colour& colour : target.colours) {
                if (is_colour(pixel, colour)) {
                    return &colour;
                }
            }
        }
    }
    return nullptr;
}

const Colour* colour_of_any_window(Display* display, const Target& target) {
    Window root_return;
    Window parent;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) {
        return nullptr;
    }
    std::unique_ptr<Window, decltype(&XFree)> owned(children,
                                                    [](void* data) { return data ? XFree(data) : 0; });
    for (unsigned index = 0; index < count; ++index) {
        if (const Colour* colour = shown_colour(display, children[index], target)) {
            return colour;
        }
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    const auto colours = argc == 5 ? parse_colours(argv[1]) : std::nullopt;
    if (!colours) {
        std::fprintf(stderr, "usage: %s COLOUR[,COLOUR...] X_FRACTION Y_FRACTION TIMEOUT_S\n", argv[0]);
        return 2;
    }
    const Target target{*colours, std::atof(argv[2]), std::atof(argv[3])};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[4]));
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "first_frame: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    while (std::chrono::steady_clock::now() < deadline) {
        if (const Colour* colour = colour_of_any_window(display, target)) {
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            std::printf("%.1f %02x%02x%02x\n", std::chrono::duration<double, std::milli>(now).count(),
                        colour->red, colour->green, colour->blue);
            XCloseDisplay(display);
            return 0;
        }
        std::this_thread::sleep_for(poll_interval);
    }
    XCloseDisplay(display);
    std::fprintf(stderr, "first_frame: no window showed #%s within the time\n", argv[1]);
    return 1;
}
