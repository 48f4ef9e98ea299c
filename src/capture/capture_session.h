#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace webshell {
class App;
}

namespace kestmor {

// How a capture brings back the window that started it. The desktop shell owns both windows, so it hands
// these to the application state at start-up.
struct CaptureOrigins {
    // Shows the quick window on the monitor under the pointer; its page then takes the shots.
    std::function<void(webshell::App&)> show_quick_window;
    // Creates the Computer window or brings it forward.
    std::function<void(webshell::App&)> open_computer_window;
};

using CaptureStart = std::expected<void, std::string>;
using CaptureStarted = std::function<void(CaptureStart)>;

// How long the window that started a capture has to disappear before the screen is grabbed.
inline constexpr auto capture_hide_delay = std::chrono::milliseconds(260);

// Starts a capture for the window labelled `origin` (quick or computer): hides it, waits on the runtime's
// timer, grabs the display under the pointer and covers its monitor with the capture window. `started` gets
// the outcome once, from a runtime thread: success also when another capture was already running (which then
// goes on untouched), or the error that ended this one, after which the origin window is back.
void start_capture(webshell::App& app, std::string origin, CaptureStarted started);

enum class CaptureShots { keep, drop };

// Ends the running capture: releases the frame, hands its shots on to the ready list or drops them, closes
// the capture window and brings the origin window back.
void end_capture(webshell::App& app, CaptureShots shots);

// Brings back the window that started the capture so that its page takes the finished shots.
void restore_capture_origin(webshell::App& app, std::string_view origin);

// The menu's capture: a capture for the quick window, started on the runtime; its failure needs no word, as
// the quick window coming back shows it.
void capture_from_menu(webshell::App& app);

} // namespace kestmor
