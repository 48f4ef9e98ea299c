#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace webshell {
class App;
class Window;
} // namespace webshell

namespace kestmor {

inline constexpr std::size_t notification_title_characters = 80;
inline constexpr std::size_t notification_body_characters = 240;

// Shows a desktop notification with the service page's own title and body (cut to their limits). Nothing
// is shown for a caller other than the service page in the main window, while that window is visible and
// focused, or within 3 seconds of the last notification passed on. A failure of the desktop's notification
// service is ignored.
void desktop_notify(webshell::App& app, webshell::Window& caller, std::string title, std::string body,
                    std::chrono::steady_clock::time_point now);

} // namespace kestmor
