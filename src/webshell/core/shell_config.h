#pragma once

#include "webshell/core/command_grants.h"
#include "webshell/core/csp.h"
#include "webshell/core/embedded_pages.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace webshell {

// The app's own local origin: pages are served at app://localhost/<file>.
inline constexpr std::string_view app_scheme = "app";
inline constexpr std::string_view app_host = "localhost";
// The host name of the same origin in its http form.
inline constexpr std::string_view app_local_host_name = "app.localhost";

// What the shell needs of the program's compiled-in configuration.
struct ShellConfig {
    std::string product_name;
    // Shown in the About box.
    std::string version;
    // Reverse-DNS; names the application data directory and the single-instance guard.
    std::string identifier;
    std::vector<std::string> deep_link_schemes;
    // The local pages' policy, served with every page.
    CspDirectives content_security_policy;
    // The local pages; must outlive the application.
    const EmbeddedPages* pages = nullptr;
    // Which page may call which command; must outlive the application. Without it every call is refused.
    const CommandGrants* command_grants = nullptr;
    // The default window icon: RGBA rows, top to bottom.
    std::span<const std::uint8_t> default_icon;
    int default_icon_width = 0;
    int default_icon_height = 0;
    // Lets a web inspector attach to the pages; only test builds turn it on.
    bool developer_extras = false;
};

// The URL of one of the app's own pages ("index.html#/chat" gives "app://localhost/index.html#/chat").
std::string app_page_url(std::string_view file);

} // namespace webshell
