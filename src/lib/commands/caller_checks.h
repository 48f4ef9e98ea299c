#pragma once

#include "shared/internal_window.h"

#include <string_view>

namespace webshell {
class App;
class Url;
class Window;
} // namespace webshell

namespace kestmor {

// Whether the window is the main window and shows a page of the service origin.
bool is_service_main_window(const webshell::App& app, webshell::Window& window);

// The URL half of the check.
bool is_service_page_url(const webshell::Url& url, std::string_view service_host);

} // namespace kestmor
