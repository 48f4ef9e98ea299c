#pragma once

#include <X11/Xlib.h>
#include <optional>
#include <string>

namespace webshell::gtk {

// Keeps the X errors of one connection for its owner instead of letting them reach Xlib's default handler,
// which ends the process. Xlib has one error handler for the whole process, and the toolkit installs its
// own on the main thread; the handler installed here records the errors of connections that have a trap
// and passes those of every other connection on to the handler that was in place before it.
class X11ErrorTrap {
public:
    // Installs the recording handler, once for the process. Call on the main thread, outside any error trap
    // of the toolkit, before a trap is made on another thread.
    static void install_handler();

    // Starts recording the errors of `display` until this trap is destroyed.
    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits until the server has handled every request sent so far and answers the first error among
    // them (and any recorded since the last call), as text; none when every request succeeded.
    std::optional<std::string> sync();
    // `what` went wrong: the text for it, with the X error behind it when there is one.
    std::string failure(std::string what);

private:
    Display* m_display;
};

} // namespace webshell::gtk
