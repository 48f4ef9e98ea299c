// The X11 screen capture against real X servers that each case starts for itself: a known pattern drawn
// on the root window comes back pixel for pixel, through shared memory and through plain GetImage, from a
// whole screen and from one of two RandR monitors; a monitor that went away and a server that refuses
// shared memory fail or fall back as they should. Each case runs in a process of its own (the X error
// handler is installed once a process).
// clang-format off
// First: the X11 headers define macros (None, Status) that clash with names in it.
#include <gtest/gtest.h>
// clang-format on

#include "webshell/gtk/x11_error_trap.h"
#include "webshell/gtk/x11_screen_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using webshell::gtk::SharedMemoryGrab;
using webshell::gtk::X11ScreenCapture;

constexpr int screen_width = 640;
constexpr int screen_height = 480;

// What the pattern has at a pixel: every channel differs from its neighbours', so a swapped channel, a
// shifted row or a lost column shows.
std::array<std::uint8_t, 3> pattern_rgb(int x, int y) {
    return {std::uint8_t(x * 7 + y), std::uint8_t(x ^ (y * 3)), std::uint8_t(y * 5 + x * 13)};
}

// An Xvfb of its own on a free display number, ended with the case.
class XServer {
public:
    enum class Namespace { shared, own_ipc };
    XServer(std::vector<std::string> extra_arguments = {}, Namespace ipc = Namespace::shared) {
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0) {
            return;
        }
        std::vector<std::string> arguments;
        if (ipc == Namespace::own_ipc) {
            // A server that cannot see this process's shared memory, as a server on another machine.
            arguments = {KESTMOR_UNSHARE, "--ipc"};
        }
        arguments.insert(arguments.end(),
                         {KESTMOR_XVFB, "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0",
                          std::to_string(screen_width) + "x" + std::to_string(screen_height) + "x24",
                          "-nolisten", "tcp"});
        arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            // The server ends with this process, also when a failed case or a timeout ends it early.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
            ::close(pipe_fds[0]);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(pipe_fds[1]);
        if (m_pid < 0) {
            ::close(pipe_fds[0]);
            return;
        }
        // The server writes its display number once it takes clients.
        std::string number;
        pollfd ready{pipe_fds[0], POLLIN, 0};
        char byte = 0;
        while (::poll(&ready, 1, 10000) == 1 && ::read(pipe_fds[0], &byte, 1) == 1 && byte != '\n') {
            number += byte;
        }
        ::close(pipe_fds[0]);
        if (!number.empty()) {
            m_name = ":" + number;
        }
    }
    ~XServer() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& name() const { return m_name; }

private:
    pid_t m_pid = -1;
    std::string m_name;
};

struct CloseDisplay {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, CloseDisplay>;

// Draws the pattern over the whole root window, where nothing else draws.
void draw_pattern(Display* display) {
    const int screen = DefaultScreen(display);
    XImage* image =
        XCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)),
                     ZPixmap, 0, nullptr, screen_width, screen_height, 32, 0);
    ASSERT_NE(image, nullptr);
    image->data = static_cast<char*>(std::malloc(std::size_t(image->bytes_per_line) * screen_height));
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; ++x) {
            const auto [red, green, blue] = pattern_rgb(x, y);
            XPutPixel(image, x, y, (unsigned long)(red) << 16 | (unsigned long)(green) << 8 | blue);
        }
    }
    XPutImage(display, DefaultRootWindow(display), DefaultGC(display, screen), image, 0, 0, 0, 0,
              screen_width, screen_height);
    XSync(display, False);
    XDestroyImage(image);
}

// Whether the picture is the pattern's rectangle at (left, top), opaque; the first difference otherwise.
::testing::AssertionResult shows_pattern(const webshell::RgbaImage& picture, int left, int top, int width,
                                         int height) {
    if (int(picture.width) != width || int(picture.height) != height) {
        return ::testing::AssertionFailure() << "size " << picture.width << "x" << picture.height
                                             << ", expected " << width << "x" << height;
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* pixel = picture.pixels.get() + (std::size_t(y) * width + x) * 4;
            const auto [red, green, blue] = pattern_rgb(left + x, top + y);
            if (pixel[0] != red || pixel[1] != green || pixel[2] != blue || pixel[3] != 255) {
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << int(pixel[0]) << "," << int(pixel[1])
                       << "," << int(pixel[2]) << "," << int(pixel[3]) << ", expected " << int(red) << ","
                       << int(green) << "," << int(blue) << ",255";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

Atom monitor_atom(Display* display, const char* name) {
    return XInternAtom(display, name, False);
}

// Splits the screen into two RandR monitors side by side: "Left" takes the server's one output (so the
// server stops listing its automatic monitor of the whole screen) and "Right" has none.
void split_into_two_monitors(Display* display) {
    const Window root = DefaultRootWindow(display);
    std::unique_ptr<XRRScreenResources, decltype(&XRRFreeScreenResources)> resources(
        XRRGetScreenResources(display, root), XRRFreeScreenResources);
    ASSERT_TRUE(resources && resources->noutput >= 1);
    std::unique_ptr<XRRMonitorInfo, decltype(&XRRFreeMonitors)> left(XRRAllocateMonitor(display, 1),
                                                                     XRRFreeMonitors);
    *left = XRRMonitorInfo{};
    left->name = monitor_atom(display, "Left");
    left->width = 320;
    left->height = 480;
    left->mwidth = 80;
    left->mheight = 120;
    left->noutput = 1;
    RROutput output = resources->outputs[0];
    left->outputs = &output;
    XRRSetMonitor(display, root, left.get());
    left->outputs = nullptr;
    XRRMonitorInfo right{};
    right.name = monitor_atom(display, "Right");
    right.x = 320;
    right.width = 320;
    right.height = 480;
    right.mwidth = 80;
    right.mheight = 120;
    XRRSetMonitor(display, root, &right);
    XSync(display, False);
}

class ScreenCapture : public ::testing::TestWithParam<SharedMemoryGrab> {};

TEST_P(ScreenCapture, GrabsTheWholeScreenOfAServerWithOneMonitor) {
    XServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    DisplayPtr drawing(XOpenDisplay(server.name().c_str()));
    ASSERT_TRUE(drawing);
    draw_pattern(drawing.get());

    X11ScreenCapture capture(server.name(), 1, GetParam());
    const auto displays = capture.active_displays();
    ASSERT_TRUE(displays) << displays.error();
    ASSERT_EQ(displays->size(), 1u);
    const auto at_point = capture.display_at_point(10, 10);
    ASSERT_TRUE(at_point) << at_point.error();
    EXPECT_EQ(*at_point, displays->front());
    ::testing::internal::CaptureStderr();
    const auto picture = capture.grab(*at_point);
    // A shared memory grab that failed would fall back with a line on standard error.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_TRUE(shows_pattern(*picture, 0, 0, screen_width, screen_height));
}

TEST_P(ScreenCapture, FindsAndGrabsOneOfTwoMonitorsByPointsOnAScaledScreen) {
    XServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    DisplayPtr drawing(XOpenDisplay(server.name().c_str()));
    ASSERT_TRUE(drawing);
    draw_pattern(drawing.get());
    split_into_two_monitors(drawing.get());
    const Atom left = monitor_atom(drawing.get(), "Left");
    const Atom right = monitor_atom(drawing.get(), "Right");

    // Two physical pixels a point: the monitors meet at 160 points.
    X11ScreenCapture capture(server.name(), 2, GetParam());
    const auto displays = capture.active_displays();
    ASSERT_TRUE(displays) << displays.error();
    EXPECT_EQ(*displays,
              (std::vector<webshell::DisplayId>{webshell::DisplayId(left), webshell::DisplayId(right)}));
    struct Case {
        double x;
        double y;
        Atom expected;
    };
    for (const Case& point :
         {Case{0, 0, left}, Case{159.5, 239.5, left}, Case{160, 0, right}, Case{319.5, 100, right}}) {
        const auto found = capture.display_at_point(point.x, point.y);
        ASSERT_TRUE(found) << "(" << point.x << ", " << point.y << "): " << found.error();
        EXPECT_EQ(*found, webshell::DisplayId(point.expected)) << "(" << point.x << ", " << point.y << ")";
    }
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{{320, 10}, {-0.5, 10}, {10, 240}}) {
        EXPECT_FALSE(capture.display_at_point(x, y)) << "(" << x << ", " << y << ") lies on no monitor";
    }

    const auto picture = capture.grab(webshell::DisplayId(right));
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_TRUE(shows_pattern(*picture, 320, 0, 320, 480));
}

TEST_P(ScreenCapture, FailsTheGrabOfAMonitorThatWentAwayAfterTheLookup) {
    XServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    DisplayPtr drawing(XOpenDisplay(server.name().c_str()));
    ASSERT_TRUE(drawing);
    split_into_two_monitors(drawing.get());

    X11ScreenCapture capture(server.name(), 1, GetParam());
    const auto found = capture.display_at_point(400, 10);
    ASSERT_TRUE(found) << found.error();
    XRRDeleteMonitor(drawing.get(), DefaultRootWindow(drawing.get()), monitor_atom(drawing.get(), "Right"));
    XSync(drawing.get(), False);

    const auto picture = capture.grab(*found);
    ASSERT_FALSE(picture);
    EXPECT_EQ(picture.error(), "the display is no longer connected");
    EXPECT_FALSE(capture.grab(0xdeadbeef)) << "an id that never was a monitor";
}

INSTANTIATE_TEST_SUITE_P(X11, ScreenCapture,
                         ::testing::Values(SharedMemoryGrab::when_offered, SharedMemoryGrab::never),
                         [](const auto& info) {
                             return info.param == SharedMemoryGrab::never ? "GetImage" : "SharedMemory";
                         });

TEST(ScreenCaptureFallback, GrabsWithGetImageFromAServerWithoutSharedMemory) {
    XServer server({"-extension", "MIT-SHM"});
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    DisplayPtr drawing(XOpenDisplay(server.name().c_str()));
    ASSERT_TRUE(drawing);
    ASSERT_FALSE(XShmQueryExtension(drawing.get()));
    draw_pattern(drawing.get());

    X11ScreenCapture capture(server.name(), 1);
    const auto displays = capture.active_displays();
    ASSERT_TRUE(displays && !displays->empty());
    ::testing::internal::CaptureStderr();
    const auto picture = capture.grab(displays->front());
    // A server that simply lacks the extension is no failure worth a line.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_TRUE(shows_pattern(*picture, 0, 0, screen_width, screen_height));
}

TEST(ScreenCaptureFallback, GrabsWithGetImageWhenTheServerRefusesTheSharedMemory) {
    // The server offers the extension but lives in another IPC namespace, so it cannot attach the segment:
    // its refusal is an X error, which must neither end the process nor fail the grab.
    XServer server({}, XServer::Namespace::own_ipc);
    if (server.name().empty()) {
        GTEST_SKIP() << "no Xvfb in an IPC namespace of its own (unshare --ipc needs root)";
    }
    DisplayPtr drawing(XOpenDisplay(server.name().c_str()));
    ASSERT_TRUE(drawing);
    ASSERT_TRUE(XShmQueryExtension(drawing.get()));
    draw_pattern(drawing.get());

    X11ScreenCapture capture(server.name(), 1);
    const auto displays = capture.active_displays();
    ASSERT_TRUE(displays && !displays->empty());
    ::testing::internal::CaptureStderr();
    const auto picture = capture.grab(displays->front());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("refused the shared memory: BadAccess"), std::string::npos) << said;
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_TRUE(shows_pattern(*picture, 0, 0, screen_width, screen_height));
}

TEST(ScreenCaptureErrors, FailWithATextWhenTheServerCannotBeReached) {
    X11ScreenCapture capture(":65000", 1);
    const auto displays = capture.active_displays();
    ASSERT_FALSE(displays);
    EXPECT_NE(displays.error().find(":65000"), std::string::npos) << displays.error();
    EXPECT_FALSE(capture.display_at_point(0, 0));
    EXPECT_FALSE(capture.grab(0));
}

// The handler keeps a trapped connection's errors for its trap and hands every other connection's to the
// handler that was there before, as the toolkit's own would be.
int errors_passed_on = 0;
int count_error(Display*, XErrorEvent*) {
    ++errors_passed_on;
    return 0;
}

TEST(X11ErrorTrap, KeepsTrappedErrorsAndPassesOthersOn) {
    XServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    XSetErrorHandler(count_error);
    webshell::gtk::X11ErrorTrap::install_handler();
    DisplayPtr trapped(XOpenDisplay(server.name().c_str()));
    DisplayPtr other(XOpenDisplay(server.name().c_str()));
    ASSERT_TRUE(trapped && other);
    const Window no_window = 0x7fffff;

    webshell::gtk::X11ErrorTrap trap(trapped.get());
    EXPECT_EQ(trap.sync(), std::nullopt);
    XMapWindow(trapped.get(), no_window);
    const auto error = trap.sync();
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("BadWindow"), std::string::npos) << *error;
    EXPECT_EQ(trap.sync(), std::nullopt) << "an error is answered once";
    EXPECT_EQ(errors_passed_on, 0);

    XMapWindow(other.get(), no_window);
    XSync(other.get(), False);
    EXPECT_EQ(errors_passed_on, 1);
}

} // namespace
