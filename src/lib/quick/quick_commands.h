#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {
class App;
class Url;
class Window;
} // namespace webshell

namespace kestmor {

// The quick page's facts: capture true, the shortcut label and whether its texts are German, in that order.
nlohmann::ordered_json quick_info(const webshell::App& app);

// Hides the quick window when the quick page asks; any other caller changes nothing.
void quick_close(webshell::App& app, webshell::Window& caller);

// Keeps the quick page's question as the pending one, hides the quick window and wakes the chat page in
// the main window: a DOM event when it shows the chat already, else by opening the chat. A blank text with
// no picture, or a caller other than the quick page, changes nothing.
void quick_submit(webshell::App& app, webshell::Window& caller, std::string text,
                  std::optional<std::string> image, std::optional<std::vector<std::string>> images,
                  std::chrono::steady_clock::time_point now);

// Whether a main-window URL shows the service's chat: the service host (scheme and port aside) with a path
// that begins "/chat".
bool is_chat_page_url(const webshell::Url& url, std::string_view service_host);

} // namespace kestmor
