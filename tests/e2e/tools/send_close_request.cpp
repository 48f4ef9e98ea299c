// Asks an X11 top-level window to close, exactly as a window manager does when the user clicks the
// close button: a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW. The end-to-end tests run
// under Xvfb without a window manager, where `xdotool windowclose` would destroy the window instead
// of asking it, and an EWMH close request (_NET_CLOSE_WINDOW) would reach nobody.
//
// Usage: send_close_request WINDOW-ID   (decimal or 0x-prefixed hexadecimal, as xdotool prints it)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

struct XFreeDeleter {
    void operator()(void* data) const { XFree(data); }
};

bool lists_protocol(Display* display, Window window, Atom protocol) {
    Atom* protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(display, window, &protocols, &count) == 0) {
        return false;
    }
    std::unique_ptr<Atom, XFreeDeleter> owned{protocols};
    for (const Atom listed : std::span{protocols, static_cast<std::size_t>(count)}) {
        if (listed == protocol) {
            return true;
        }
    }
    return false;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "send_close_request: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return fail("usage: send_close_request WINDOW-ID");
    }
    char* end = nullptr;
    const unsigned long window = std::strtoul(argv[1], &end, 0);
    if (end == argv[1] || *end != '\0' || window == 0) {
        return fail(std::string{"not a window id: "} + argv[1]);
    }
    const DisplayPtr display{XOpenDisplay(nullptr)};
    if (!display) {
        return fail("cannot open the X display");
    }
    const Atom wm_protocols = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    const Atom wm_delete_window = XInternAtom(display.get(), "WM_DELETE_WINDOW", False);
    // A window that does not take part in the protocol would simply ignore the message; say so instead.
    if (!lists_protocol(display.get(), window, wm_delete_window)) {
        return fail("the window does not accept WM_DELETE_WINDOW");
    }

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = wm_protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(wm_delete_window);
    event.xclient.data.l[1] = CurrentTime;
    if (XSendEvent(display.get(), window, False, NoEventMask, &event) == 0) {
        return fail("XSendEvent failed");
    }
    XSync(display.get(), False);
    return 0;
}
