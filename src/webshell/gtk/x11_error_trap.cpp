#include "webshell/gtk/x11_error_trap.h"

#include "webshell/core/never_destroyed.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace webshell::gtk {
namespace {

struct Recording {
    Display* display = nullptr;
    std::optional<XErrorEvent> first_error;
};

struct Registry {
    std::mutex mutex;
    std::vector<Recording> recordings;
    std::atomic<XErrorHandler> previous = nullptr;
};

Registry& registry() {
    // Never destroyed: Xlib may call the handler while the process ends.
    static NeverDestroyed<Registry> instance;
    return instance.get();
}

// Xlib calls this on the thread whose connection received the error; it must make no requests itself.
int record_error(Display* display, XErrorEvent* error) {
    Registry& shared = registry();
    {
        std::lock_guard lock(shared.mutex);
        const auto recording = std::ranges::find(shared.recordings, display, &Recording::display);
        if (recording != shared.recordings.end()) {
            if (!recording->first_error) {
                recording->first_error = *error;
            }
            return 0;
        }
    }
    const XErrorHandler previous = shared.previous.load();
    return previous ? previous(display, error) : 0;
}

std::string error_text(Display* display, const XErrorEvent& error) {
    char text[256] = {};
    XGetErrorText(display, error.error_code, text, sizeof text);
    return std::string(text) + " (request " + std::to_string(int(error.request_code)) + "." +
           std::to_string(int(error.minor_code)) + ")";
}

} // namespace

void X11ErrorTrap::install_handler() {
    static std::once_flag installed;
    // Xlib's own lock is taken outside ours, so that the handler, which takes ours, can never wait on it.
    std::call_once(installed, [] { registry().previous.store(XSetErrorHandler(record_error)); });
}

X11ErrorTrap::X11ErrorTrap(Display* display) : m_display(display) {
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    shared.recordings.push_back({display, std::nullopt});
}

X11ErrorTrap::~X11ErrorTrap() {
    // Errors of requests still on their way belong to this trap too.
    XSync(m_display, False);
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    std::erase_if(shared.recordings,
                  [this](const Recording& recording) { return recording.display == m_display; });
}

std::optional<std::string> X11ErrorTrap::sync() {
    XSync(m_display, False);
    std::optional<XErrorEvent> error;
    {
        Registry& shared = registry();
        std::lock_guard lock(shared.mutex);
        const auto recording = std::ranges::find(shared.recordings, m_display, &Recording::display);
        if (recording != shared.recordings.end()) {
            error = std::exchange(recording->first_error, std::nullopt);
        }
    }
    if (!error) {
        return std::nullopt;
    }
    return error_text(m_display, *error);
}

std::string X11ErrorTrap::failure(std::string what) {
    if (const auto cause = sync()) {
        return what + ": " + *cause;
    }
    return what;
}

} // namespace webshell::gtk
