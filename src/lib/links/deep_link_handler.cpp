/*
 * Dispatches links of the program's scheme: the hosts ask and computer open their windows. Every
 * other link of that scheme that deep_link_route turns into a route loads on the service origin in
 * the main window. An event's payload is parsed whole before any of its links acts.
 */
#include "lib/links/deep_link_handler.h"

#include "computer/computer_window.h"
#include "lib/deep_link_route.h"
#include "lib/links/deep_link_payload.h"
#include "lib/quick/quick_window.h"
#include "lib/service_origin.h"
#include "lib/windows/main_window.h"
#include "webshell/core/url.h"

namespace kestmor {
namespace {

constexpr std::string_view own_scheme = "kestmor";

} // namespace

void handle_deep_link(webshell::App& app, const webshell::Url& url) {
    if (url.scheme() == own_scheme && url.host_record() == "ask") {
        show_quick_window(app);
        return;
    }
    if (url.scheme() == own_scheme && url.host_record() == "computer") {
        open_computer_window(app);
        return;
    }
    if (const auto route = deep_link_route(url)) {
        std::string target(service_origin(app));
        target += *route;
        open_in_main(app, target);
    }
}

void handle_deep_link_event(webshell::App& app, std::string_view payload) {
    const auto urls = deep_link_urls(payload);
    if (!urls) {
        return;
    }
    for (const auto& url : *urls) {
        handle_deep_link(app, url);
    }
}

} // namespace kestmor
