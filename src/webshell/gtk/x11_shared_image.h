#pragma once

#include "webshell/gtk/x11_error_trap.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <expected>
#include <memory>
#include <string>

namespace webshell::gtk {

// A picture in a shared memory segment that the X server writes into directly (the MIT-SHM extension), so
// that a grab crosses no socket. The segment is marked for removal as soon as the server has attached it:
// the system frees it when both sides let go, even if this process dies.
class X11SharedImage {
public:
    struct Key {
        explicit Key() = default;
    };
    // For a picture of the root window's visual; fails with a text when the server does not offer the
    // extension or refuses the segment (a server on another machine or in another namespace cannot reach it).
    static std::expected<std::unique_ptr<X11SharedImage>, std::string>
    create(Display* display, X11ErrorTrap& trap, unsigned width, unsigned height);
    X11SharedImage(Key, Display* display, X11ErrorTrap& trap);
    ~X11SharedImage();
    X11SharedImage(const X11SharedImage&) = delete;
    X11SharedImage& operator=(const X11SharedImage&) = delete;

    // Reads the rectangle of `window` at (x, y), of this picture's size, into the segment.
    std::expected<const XImage*, std::string> grab(Window window, int x, int y);

private:
    Display* m_display;
    X11ErrorTrap& m_trap;
    XShmSegmentInfo m_segment{};
    XImage* m_image = nullptr;
    bool m_attached = false;
};

} // namespace webshell::gtk
