#pragma once

#include "webshell/core/window_settings.h"

#include <string>
#include <string_view>

namespace kestmor {

// The background of each window's page, which the window shows until the page first paints.
inline constexpr webshell::RgbColour start_page_background{0x0a, 0x0b, 0x0b};
inline constexpr webshell::RgbColour quick_page_background{0x0d, 0x0e, 0x0e};

enum class StartVisibility { visible, hidden };

// The main window: the service's chat behind the local start page `page` ("index.html" or
// "index.html#<route>"), with the navigation and new-window handlers of its policy. A page of
// `service_origin` that cannot be loaded leads back to the start page.
webshell::WindowSettings main_window_settings(std::string page, StartVisibility visibility,
                                              std::string_view service_origin,
                                              webshell::NavigationHandler navigation_handler,
                                              webshell::NewWindowHandler new_window_handler);

// The quick-ask popup: built hidden, placed by whoever shows it.
webshell::WindowSettings quick_window_settings(bool german);

} // namespace kestmor
