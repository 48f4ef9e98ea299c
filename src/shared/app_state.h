#pragma once

#include "webshell/core/synchronized.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kestmor {

// A question from the quick window that waits for the service's chat page to take it.
struct PendingAsk {
    std::string text;
    std::vector<std::string> images;
    std::optional<std::string> image;
    std::chrono::steady_clock::time_point created;
};

// The application's shared state. It lives behind one mutex (SharedAppState); hold the lock only for a short
// read or write, never across a window call, a page evaluation, a notification or a wait for a task.
struct AppState {
    // Finished shots for the window that started the last capture (data URLs).
    std::vector<std::string> ready_shots;
    // Shots of the capture that is running (data URLs).
    std::vector<std::string> session_shots;
    std::optional<PendingAsk> pending;
    std::optional<std::chrono::steady_clock::time_point> last_notify;
    // The label of the window that started the capture; empty before the first capture.
    std::string capture_origin;
    bool capture_busy = false;
};

using SharedAppState = webshell::Synchronized<AppState>;

} // namespace kestmor
