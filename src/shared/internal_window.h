#pragma once

#include <initializer_list>
#include <string_view>

namespace webshell {
class Url;
class Window;
} // namespace webshell

namespace kestmor {

// Whether the window is the program's window `expected_label` and shows one of the program's own local
// pages. Reads the window's URL as it is now, so it may be called from any thread.
bool is_internal_window(webshell::Window& window, std::string_view expected_label);

// The same check for a command that two windows may call: passes when either label passes.
bool is_internal_window(webshell::Window& window, std::initializer_list<std::string_view> expected_labels);

// Whether the URL is one of the program's own local pages.
bool is_app_page_url(const webshell::Url& url);

} // namespace kestmor
