#include "lib/links/navigation_policy.h"

#include "lib/links/deep_link_handler.h"
#include "webshell/core/app.h"
#include "webshell/core/shell_config.h"
#include "webshell/core/url.h"
#include "webshell/core/window_settings.h"

#include <array>
#include <string_view>

namespace kestmor {
namespace {

// Schemes whose pages may load in the main window whatever their host.
constexpr std::array<std::string_view, 5> allowed_schemes{"data", "blob", "about", "https",
                                                          webshell::app_scheme};

void hand_to_system(webshell::App& app, const webshell::Url& url) {
    if (auto* opener = app.opener()) {
        // The navigation is refused whatever becomes of it; a failure only gets its line on standard error.
        opener->open_url(url.href(), {});
    }
}

bool loads_in_place(const webshell::Url& url) {
    const auto& scheme = url.scheme();
    for (const auto allowed : allowed_schemes) {
        if (scheme == allowed) {
            return true;
        }
    }
    return scheme == "http" && url.host_record() == webshell::app_local_host_name;
}

} // namespace

bool decide_main_window_navigation(webshell::App& app, const webshell::Navigation& navigation) {
    if (navigation.start == webshell::NavigationStart::by_user) {
        return main_navigation_policy(app, navigation.url);
    }
    return loads_in_place(navigation.url);
}

bool main_navigation_policy(webshell::App& app, const webshell::Url& url) {
    if (loads_in_place(url)) {
        return true;
    }
    const auto& scheme = url.scheme();
    if (scheme == "kestmor") {
        // Acted on once the engine has finished deciding: the link may send this same web view elsewhere.
        app.main_thread().post_later([&app, url] { handle_deep_link(app, url); });
        return false;
    }
    hand_to_system(app, url);
    return false;
}

void open_new_window_externally(webshell::App& app, const webshell::Url& url) {
    hand_to_system(app, url);
}

} // namespace kestmor
