#include "capture/capture_session.h"

#include "capture/capture_frame.h"
#include "capture/capture_window.h"
#include "shared/app_state.h"
#include "shared/window_labels.h"
#include "webshell/core/app.h"
#include "webshell/core/diagnostics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace kestmor {
namespace {

using webshell::App;
using webshell::Monitor;

// Finished shots waiting for their window: a kept capture adds to them and the oldest go beyond this.
constexpr std::size_t max_ready_shots = 8;

// A coordinate in points as a whole number: truncated toward zero, saturated at the 32-bit limits, and 0
// for what is not a number.
std::int32_t whole_points(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(std::trunc(value), lowest, highest));
}

// The monitor under the pointer, else the primary one.
std::expected<Monitor, std::string> capture_monitor(App& app) {
    const auto cursor = app.cursor_position();
    if (!cursor) {
        return std::unexpected(cursor.error());
    }
    if (const auto under = app.monitor_from_point(cursor->x, cursor->y); under && *under) {
        return **under;
    }
    if (const auto primary = app.primary_monitor(); primary && *primary) {
        return **primary;
    }
    return std::unexpected("no monitor");
}

// The display that shows the monitor: the one at its centre, in points, else the first active one.
std::expected<webshell::DisplayId, std::string> display_of(webshell::ScreenCapture& capture,
                                                           const Monitor& monitor) {
    const double centre_x = double(std::int64_t(monitor.position.x) + monitor.size.width / 2);
    const double centre_y = double(std::int64_t(monitor.position.y) + monitor.size.height / 2);
    const auto at_centre = capture.display_at_point(whole_points(centre_x / monitor.scale_factor),
                                                    whole_points(centre_y / monitor.scale_factor));
    if (at_centre) {
        return *at_centre;
    }
    const auto active = capture.active_displays();
    if (!active) {
        return std::unexpected(active.error());
    }
    if (active->empty()) {
        return std::unexpected("no monitor");
    }
    return active->front();
}

void release_frame() {
    std::optional<CaptureFrame> released;
    {
        auto frame = lock_capture_frame();
        released.swap(*frame);
    }
    // The frame's memory goes back here, after the lock.
}

// Escape ends the capture without a picture, as the page's own Escape does, but from the moment the window
// appears: the page may take a second or more to load on a busy machine.
void cancel_on_escape(App& app) {
    app.runtime().spawn([&app] {
        if (app.state<SharedAppState>().lock()->capture_busy) {
            end_capture(app, CaptureShots::drop);
        }
    });
}

std::expected<std::shared_ptr<webshell::Window>, std::string> capture_window(App& app) {
    if (auto existing = app.window(capture_label)) {
        return existing;
    }
    auto settings = capture_window_settings();
    settings.escape_handler = [&app] { cancel_on_escape(app); };
    return app.create_window(settings);
}

// Grabs the display under the pointer and covers its monitor with the capture window.
CaptureStart freeze_screen(App& app) {
    const auto monitor = capture_monitor(app);
    if (!monitor) {
        return std::unexpected(monitor.error());
    }
    webshell::ScreenCapture* capture = app.screen_capture();
    if (!capture) {
        return std::unexpected("screen capture is not available on this desktop");
    }
    const auto display = display_of(*capture, *monitor);
    if (!display) {
        return std::unexpected(display.error());
    }
    auto grabbed = capture->grab(*display);
    if (!grabbed) {
        return std::unexpected(grabbed.error());
    }
    const auto window = capture_window(app);
    if (!window) {
        return std::unexpected(window.error());
    }
    // The window shows the frozen screen itself from its first frame, while its page still loads.
    (void)(*window)->set_background_picture(*grabbed);
    {
        std::optional<CaptureFrame> replaced(std::move(*grabbed));
        lock_capture_frame()->swap(replaced);
    }
    (void)(*window)->set_position(monitor->position);
    (void)(*window)->set_size(monitor->size);
    (void)(*window)->show();
    (void)(*window)->focus();
    return {};
}

// A start that failed gives the busy mark back and the origin window its place.
void abandon_start(App& app, const std::string& origin) {
    app.state<SharedAppState>().lock()->capture_busy = false;
    restore_capture_origin(app, origin);
}

} // namespace

void start_capture(App& app, std::string origin, CaptureStarted started) {
    std::vector<std::string> stale_shots;
    {
        // Testing and setting the mark under one hold of the lock lets only one capture run at a time.
        auto state = app.state<SharedAppState>().lock();
        if (state->capture_busy) {
            started({});
            return;
        }
        state->capture_busy = true;
        state->capture_origin = origin;
        stale_shots.swap(state->session_shots);
    }
    stale_shots.clear();
    if (const auto window = app.window(origin)) {
        (void)window->hide();
    }
    // The grab may wait long (a desktop portal asks the compositor, and may ask the user): it runs on a
    // thread of its own, so that no timer or short task waits behind it.
    app.runtime().after(capture_hide_delay, [&app, origin = std::move(origin), started = std::move(started)] {
        app.runtime().spawn_blocking([&app, origin, started] {
            CaptureStart outcome;
            try {
                outcome = freeze_screen(app);
            } catch (...) {
                outcome = std::unexpected(webshell::current_exception_text());
            }
            if (!outcome) {
                abandon_start(app, origin);
            }
            started(std::move(outcome));
        });
    });
}

void end_capture(App& app, CaptureShots shots) {
    release_frame();
    std::vector<std::string> finished;
    std::vector<std::string> discarded;
    std::string origin;
    {
        auto state = app.state<SharedAppState>().lock();
        state->capture_busy = false;
        finished.swap(state->session_shots);
        if (shots == CaptureShots::keep) {
            auto& ready = state->ready_shots;
            ready.insert(ready.end(), std::make_move_iterator(finished.begin()),
                         std::make_move_iterator(finished.end()));
            if (ready.size() > max_ready_shots) {
                const auto oldest = ready.begin() + std::ptrdiff_t(ready.size() - max_ready_shots);
                discarded.assign(std::make_move_iterator(ready.begin()), std::make_move_iterator(oldest));
                ready.erase(ready.begin(), oldest);
            }
        }
        origin = state->capture_origin;
    }
    // Dropped shots are freed here, after the lock.
    finished.clear();
    discarded.clear();
    if (const auto window = app.window(capture_label)) {
        (void)window->close();
    }
    restore_capture_origin(app, origin);
}

void restore_capture_origin(App& app, std::string_view origin) {
    const auto& origins = app.state<CaptureOrigins>();
    if (origin == computer_label) {
        if (origins.open_computer_window) {
            origins.open_computer_window(app);
        }
        if (const auto window = app.window(computer_label)) {
            (void)window->eval("window.__kmrShots&&window.__kmrShots()");
        }
        return;
    }
    if (origins.show_quick_window) {
        origins.show_quick_window(app);
    }
}

void capture_from_menu(App& app) {
    app.runtime().spawn([&app] {
        start_capture(app, std::string(quick_label), [](CaptureStart outcome) {
            // The quick window coming back is all the user sees of a failure.
            if (!outcome) {
                webshell::report("screen capture did not start: " + outcome.error());
            }
        });
    });
}

} // namespace kestmor
