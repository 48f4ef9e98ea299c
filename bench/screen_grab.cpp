// The grab of one screen through the X11 screen capture: through shared memory against plain GetImage, side
// by side on the same X server, each the median of many grabs (bench/screen_grab.sh starts the server). It
// first paints noise over the root window, so that no layer can take a shortcut over flat areas.
//
// Usage: screen_grab DISPLAY [GRABS]
// Prints one line a way: "<way> median_ms <m> min_ms <m> max_ms <m> grabs <n>", then "ratio <getimage/shm>".
#include "webshell/gtk/x11_screen_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using webshell::gtk::SharedMemoryGrab;

struct Figures {
    double median_ms = 0;
    double min_ms = 0;
    double max_ms = 0;
};

bool paint_noise(const std::string& name) {
    Display* display = XOpenDisplay(name.c_str());
    if (!display) {
        std::fprintf(stderr, "screen_grab: cannot open %s\n", name.c_str());
        return false;
    }
    const int screen = DefaultScreen(display);
    const unsigned width = unsigned(DisplayWidth(display, screen));
    const unsigned height = unsigned(DisplayHeight(display, screen));
    XImage* image =
        XCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)),
                     ZPixmap, 0, nullptr, width, height, 32, 0);
    image->data = static_cast<char*>(std::malloc(std::size_t(image->bytes_per_line) * height));
    std::minstd_rand random(42);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            XPutPixel(image, int(x), int(y), random() & 0xffffff);
        }
    }
    XPutImage(display, DefaultRootWindow(display), DefaultGC(display, screen), image, 0, 0, 0, 0, width,
              height);
    XSync(display, False);
    XDestroyImage(image);
    XCloseDisplay(display);
    return true;
}

// The grabs of each way alternate, so that a change in the machine's load falls on both alike.
bool measure(const std::string& display, int grabs, Figures& shared, Figures& plain) {
    webshell::gtk::X11ScreenCapture with_shared_memory(display, 1, SharedMemoryGrab::when_offered);
    webshell::gtk::X11ScreenCapture with_get_image(display, 1, SharedMemoryGrab::never);
    const auto displays = with_shared_memory.active_displays();
    if (!displays || displays->empty()) {
        std::fprintf(stderr, "screen_grab: no display: %s\n",
                     displays ? "none listed" : displays.error().c_str());
        return false;
    }
    const webshell::DisplayId id = displays->front();
    std::vector<double> shared_ms;
    std::vector<double> plain_ms;
    std::size_t checksum = 0;
    // The first grabs of each way warm the caches and are not counted.
    constexpr int warmup = 3;
    for (int round = 0; round < grabs + warmup; ++round) {
        for (auto* capture : {&with_shared_memory, &with_get_image}) {
            const auto started = std::chrono::steady_clock::now();
            const auto picture = capture->grab(id);
            const double took =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            if (!picture) {
                std::fprintf(stderr, "screen_grab: %s\n", picture.error().c_str());
                return false;
            }
            checksum += picture->pixels[picture->size_bytes() / 2];
            if (round >= warmup) {
                (capture == &with_shared_memory ? shared_ms : plain_ms).push_back(took);
            }
        }
    }
    const auto figures = [](std::vector<double>& times) {
        std::ranges::sort(times);
        return Figures{times[times.size() / 2], times.front(), times.back()};
    };
    shared = figures(shared_ms);
    plain = figures(plain_ms);
    std::printf("checksum %zu\n", checksum);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: screen_grab DISPLAY [GRABS]\n");
        return 2;
    }
    const int grabs = argc > 2 ? std::max(std::atoi(argv[2]), 1) : 60;
    Figures shared;
    Figures plain;
    if (!paint_noise(argv[1]) || !measure(argv[1], grabs, shared, plain)) {
        return 1;
    }
    for (const auto& [way, figures] : {std::pair{"shm", shared}, std::pair{"getimage", plain}}) {
        std::printf("%s median_ms %.2f min_ms %.2f max_ms %.2f grabs %d\n", way, figures.median_ms,
                    figures.min_ms, figures.max_ms, grabs);
    }
    std::printf("ratio %.2f\n", plain.median_ms / shared.median_ms);
    return 0;
}
