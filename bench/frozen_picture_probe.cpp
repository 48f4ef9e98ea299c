// Times a screen capture's frozen picture on an X display, for bench/capture_first_frame.sh. It shows a
// known picture over the whole screen, starts a capture with a command, and watches the screen read back
// from the X server until a new window covers it and that window has itself drawn the picture in full.
//
// Usage:
//   frozen_picture_probe paint
//       maps an override-redirect window over the whole screen that shows the test picture, and keeps it
//       there until it is killed
//   frozen_picture_probe watch TIMEOUT_S page|no-page [SHOTS_DIR] -- TRIGGER [ARG...]
//       raises that window, waits until the screen shows the picture, then runs TRIGGER and prints one line
//       "<map_ms> <picture_ms> <page_ms>": the milliseconds from the trigger until a window other than the
//       picture's covers the screen, until that window has drawn all of itself and the screen equals the
//       picture, and (with `page`) until the screen shows the picture under the capture page's dimming
//       layer (0 without `page`). The trigger starts when TRIGGER is started, or, when TRIGGER prints a
//       number on its first line, at that epoch time in milliseconds (a tool that starts the capture over the
//       bus and says when it sent the request). With SHOTS_DIR it saves the screen as it read it back at
//       those moments, as first-frame.ppm and page.ppm there.
//   frozen_picture_probe gone TIMEOUT_S
//       waits until no window but the picture's covers the screen
// Exits 1 when what it waits for does not come within TIMEOUT_S seconds.
//
// A new window that has not drawn yet shows whatever the screen showed before (the X server paints nothing
// into a window without a background), which here is the same picture: so the picture counts only once the
// window's own drawing (as the X server's damage reports tell it) has covered the whole screen.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::system_clock;

constexpr const char* picture_window_name = "kestmor-bench-frozen-picture";
// How far a channel may stray from the picture, and from the picture under the page's dimming layer; the
// share of sampled points that must show the dimmed picture (the page draws a hint box over part of it).
constexpr int picture_tolerance = 2;
constexpr int dimmed_tolerance = 10;
constexpr double dimmed_share = 0.85;
// The page's dimming layer: black at 45 % opacity.
constexpr double dimmed_factor = 0.55;

double now_ms() {
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

// The test picture: gradients in red and green with a checkerboard in blue, so that a shifted, scaled or
// partly drawn copy differs from it.
unsigned picture_pixel(int x, int y, int width, int height) {
    const unsigned red = unsigned(x * 255 / std::max(width - 1, 1));
    const unsigned green = unsigned(y * 255 / std::max(height - 1, 1));
    const unsigned blue = ((x / 48 + y / 48) % 2) ? 210 : 40;
    return (red << 16) | (green << 8) | blue;
}

struct ImageDestroy {
    void operator()(XImage* image) const { XDestroyImage(image); }
};
using ImagePtr = std::unique_ptr<XImage, ImageDestroy>;

struct Screen {
    Display* display;
    Window root;
    int width;
    int height;
};

Screen open_screen() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "frozen_picture_probe: cannot open the display\n");
        std::exit(2);
    }
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    return {display, DefaultRootWindow(display), DisplayWidth(display, DefaultScreen(display)),
            DisplayHeight(display, DefaultScreen(display))};
}

int channel(unsigned long pixel, int shift) {
    return int((pixel >> shift) & 0xff);
}

bool near(unsigned long seen, unsigned expected, double factor, int tolerance) {
    for (const int shift : {16, 8, 0}) {
        const double want = std::round(channel(expected, shift) * factor);
        if (std::abs(channel(seen, shift) - want) > tolerance) {
            return false;
        }
    }
    return true;
}

ImagePtr read_screen(const Screen& screen) {
    return ImagePtr(XGetImage(screen.display, screen.root, 0, 0, unsigned(screen.width),
                              unsigned(screen.height), AllPlanes, ZPixmap));
}

// Whether a read-back of the screen shows the picture at every pixel.
bool is_picture(const Screen& screen, const ImagePtr& image) {
    if (!image || image->bits_per_pixel != 32) {
        return false;
    }
    for (int y = 0; y < screen.height; ++y) {
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(image->data + std::ptrdiff_t(y) * image->bytes_per_line);
        for (int x = 0; x < screen.width; ++x) {
            if (!near(row[x], picture_pixel(x, y, screen.width, screen.height), 1.0, picture_tolerance)) {
                return false;
            }
        }
    }
    return true;
}

bool shows_picture(const Screen& screen) {
    return is_picture(screen, read_screen(screen));
}

// Whether most of a grid of points of a read-back shows the picture under the dimming layer.
bool is_dimmed_picture(const Screen& screen, const ImagePtr& image) {
    if (!image) {
        return false;
    }
    int matching = 0;
    int total = 0;
    for (int y = 5; y < screen.height; y += 23) {
        for (int x = 5; x < screen.width; x += 29) {
            ++total;
            if (near(XGetPixel(image.get(), x, y), picture_pixel(x, y, screen.width, screen.height),
                     dimmed_factor, dimmed_tolerance)) {
                ++matching;
            }
        }
    }
    return total > 0 && matching >= dimmed_share * total;
}

// Writes a read-back of the screen as a binary PPM file.
void save_shot(const ImagePtr& image, const std::string& path) {
    const std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) {
        std::fprintf(stderr, "frozen_picture_probe: cannot write %s\n", path.c_str());
        return;
    }
    std::fprintf(file.get(), "P6\n%d %d\n255\n", image->width, image->height);
    std::vector<unsigned char> row(std::size_t(image->width) * 3);
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image.get(), x, y);
            row[std::size_t(x) * 3] = static_cast<unsigned char>(channel(pixel, 16));
            row[std::size_t(x) * 3 + 1] = static_cast<unsigned char>(channel(pixel, 8));
            row[std::size_t(x) * 3 + 2] = static_cast<unsigned char>(channel(pixel, 0));
        }
        std::fwrite(row.data(), 1, row.size(), file.get());
    }
}

std::optional<Window> find_picture_window(const Screen& screen) {
    Window root_return;
    Window parent;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(screen.display, screen.root, &root_return, &parent, &children, &count)) {
        return std::nullopt;
    }
    std::optional<Window> found;
    for (unsigned index = 0; index < count && !found; ++index) {
        char* name = nullptr;
        if (XFetchName(screen.display, children[index], &name) && name) {
            if (std::string_view(name) == picture_window_name) {
                found = children[index];
            }
            XFree(name);
        }
    }
    if (children) {
        XFree(children);
    }
    return found;
}

bool covers_screen(const Screen& screen, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(screen.display, window, &attributes) && attributes.x <= 0 &&
           attributes.y <= 0 && attributes.x + attributes.width >= screen.width &&
           attributes.y + attributes.height >= screen.height;
}

// Whether a mapped top-level window other than `except` covers the whole screen.
bool screen_covered(const Screen& screen, Window except) {
    Window root_return;
    Window parent;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(screen.display, screen.root, &root_return, &parent, &children, &count)) {
        return false;
    }
    bool covered = false;
    for (unsigned index = 0; index < count && !covered; ++index) {
        XWindowAttributes attributes;
        covered = children[index] != except &&
                  XGetWindowAttributes(screen.display, children[index], &attributes) &&
                  attributes.map_state == IsViewable && covers_screen(screen, children[index]);
    }
    if (children) {
        XFree(children);
    }
    return covered;
}

int paint() {
    const Screen screen = open_screen();
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixmap = None;
    const Window window = XCreateWindow(screen.display, screen.root, 0, 0, unsigned(screen.width),
                                        unsigned(screen.height), 0, CopyFromParent, InputOutput,
                                        CopyFromParent, CWOverrideRedirect | CWBackPixmap, &attributes);
    XStoreName(screen.display, window, picture_window_name);
    XSelectInput(screen.display, window, ExposureMask);
    const int depth = DefaultDepth(screen.display, DefaultScreen(screen.display));
    const Pixmap pixmap = XCreatePixmap(screen.display, window, unsigned(screen.width),
                                        unsigned(screen.height), unsigned(depth));
    const GC gc = XCreateGC(screen.display, pixmap, 0, nullptr);
    XImage* image = XCreateImage(screen.display, DefaultVisual(screen.display, DefaultScreen(screen.display)),
                                 unsigned(depth), ZPixmap, 0, nullptr, unsigned(screen.width),
                                 unsigned(screen.height), 32, 0);
    image->data =
        static_cast<char*>(std::malloc(std::size_t(image->bytes_per_line) * unsigned(screen.height)));
    for (int y = 0; y < screen.height; ++y) {
        for (int x = 0; x < screen.width; ++x) {
            XPutPixel(image, x, y, picture_pixel(x, y, screen.width, screen.height));
        }
    }
    XPutImage(screen.display, pixmap, gc, image, 0, 0, 0, 0, unsigned(screen.width), unsigned(screen.height));
    XDestroyImage(image);
    XSetWindowBackgroundPixmap(screen.display, window, pixmap);
    XMapRaised(screen.display, window);
    XClearWindow(screen.display, window);
    XFlush(screen.display);
    // Everything is drawn by the X server from the background; the events are only read so that the
    // connection never backs up.
    for (;;) {
        XEvent event;
        XNextEvent(screen.display, &event);
    }
}

// Runs the trigger and answers the trigger's time: the epoch time it printed on its first line, or the
// time at which it was started.
std::optional<double> run_trigger(char** argv) {
    int out[2];
    if (pipe(out) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const double started = now_ms();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        std::fprintf(stderr, "frozen_picture_probe: cannot start %s: %s\n", argv[0], std::strerror(spawned));
        return std::nullopt;
    }
    std::string output;
    char buffer[256];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, std::size_t(got));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "frozen_picture_probe: %s failed: %s\n", argv[0], output.c_str());
        return std::nullopt;
    }
    char* end = nullptr;
    const double printed = std::strtod(output.c_str(), &end);
    return end != output.c_str() && printed > 1e12 ? printed : started;
}

int watch(double timeout_s, bool with_page, const char* shots, char** trigger) {
    const Screen screen = open_screen();
    int damage_event = 0;
    int damage_error = 0;
    if (!XDamageQueryExtension(screen.display, &damage_event, &damage_error)) {
        std::fprintf(stderr, "frozen_picture_probe: the X server has no DAMAGE extension\n");
        return 2;
    }
    const double ready_deadline = now_ms() + timeout_s * 1000;
    auto picture_window = find_picture_window(screen);
    while (!picture_window && now_ms() < ready_deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        picture_window = find_picture_window(screen);
    }
    if (!picture_window) {
        std::fprintf(stderr, "frozen_picture_probe: no picture window (start `paint` first)\n");
        return 2;
    }
    XRaiseWindow(screen.display, *picture_window);
    XSync(screen.display, False);
    while (!shows_picture(screen) || screen_covered(screen, *picture_window)) {
        if (now_ms() > ready_deadline) {
            std::fprintf(stderr, "frozen_picture_probe: the screen does not show the picture alone\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    XSelectInput(screen.display, screen.root, SubstructureNotifyMask);
    const Damage damage = XDamageCreate(screen.display, screen.root, XDamageReportRawRectangles);
    XSync(screen.display, False);
    while (XPending(screen.display)) {
        XEvent event;
        XNextEvent(screen.display, &event);
    }
    const auto started = run_trigger(trigger);
    if (!started) {
        return 2;
    }
    const double deadline = *started + timeout_s * 1000;
    std::optional<double> mapped;
    std::optional<double> drawn;
    std::optional<double> page;
    // What the new window has drawn since it covered the screen.
    const std::unique_ptr<_XRegion, decltype(&XDestroyRegion)> painted(XCreateRegion(), XDestroyRegion);
    pollfd connection{ConnectionNumber(screen.display), POLLIN, 0};
    while (now_ms() < deadline) {
        while (XPending(screen.display)) {
            XEvent event;
            XNextEvent(screen.display, &event);
            // In the order the X server did things: the window's drawing counts from its mapping on.
            if (event.type == MapNotify && !mapped && covers_screen(screen, event.xmap.window)) {
                mapped = now_ms();
            }
            if (event.type == damage_event + XDamageNotify && mapped) {
                XRectangle area = reinterpret_cast<const XDamageNotifyEvent&>(event).area;
                XUnionRectWithRegion(&area, painted.get(), painted.get());
            }
        }
        XDamageSubtract(screen.display, damage, None, None);
        const bool all_drawn = mapped && XRectInRegion(painted.get(), 0, 0, unsigned(screen.width),
                                                       unsigned(screen.height)) == RectangleIn;
        if (all_drawn && !drawn) {
            const ImagePtr image = read_screen(screen);
            if (is_picture(screen, image)) {
                drawn = now_ms();
                if (shots) {
                    save_shot(image, std::string(shots) + "/first-frame.ppm");
                }
            }
        }
        if (drawn && with_page && !page) {
            const ImagePtr image = read_screen(screen);
            if (is_dimmed_picture(screen, image)) {
                page = now_ms();
                if (shots) {
                    save_shot(image, std::string(shots) + "/page.ppm");
                }
            }
        }
        if (drawn && (!with_page || page)) {
            std::printf("%.1f %.1f %.1f\n", *mapped - *started, *drawn - *started,
                        page ? *page - *started : 0.0);
            return 0;
        }
        poll(&connection, 1, mapped ? 1 : 2);
    }
    std::fprintf(stderr, "frozen_picture_probe: no %s within %.0f s (covered: %s, drawn: %s)\n",
                 drawn ? "page" : "frozen picture", timeout_s, mapped ? "yes" : "no", drawn ? "yes" : "no");
    return 1;
}

int gone(double timeout_s) {
    const Screen screen = open_screen();
    const auto picture_window = find_picture_window(screen);
    const double deadline = now_ms() + timeout_s * 1000;
    while (screen_covered(screen, picture_window.value_or(None))) {
        if (now_ms() > deadline) {
            std::fprintf(stderr, "frozen_picture_probe: a window still covers the screen\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc >= 2 ? argv[1] : "";
    if (mode == "paint" && argc == 2) {
        return paint();
    }
    if (mode == "watch" && argc >= 6 && std::string_view(argv[4]) == "--") {
        return watch(std::atof(argv[2]), std::string_view(argv[3]) == "page", nullptr, argv + 5);
    }
    if (mode == "watch" && argc >= 7 && std::string_view(argv[5]) == "--") {
        return watch(std::atof(argv[2]), std::string_view(argv[3]) == "page", argv[4], argv + 6);
    }
    if (mode == "gone" && argc == 3) {
        return gone(std::atof(argv[2]));
    }
    std::fprintf(
        stderr,
        "usage: %s paint | watch TIMEOUT_S page|no-page [SHOTS_DIR] -- TRIGGER [ARG...] | gone TIMEOUT_S\n",
        argv[0]);
    return 2;
}
