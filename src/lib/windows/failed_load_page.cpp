#include "lib/windows/failed_load_page.h"

#include "lib/deep_link_route.h"
#include "webshell/core/shell_config.h"

namespace kestmor {
namespace {

constexpr std::string_view start_page_path = "/index.html";

bool is_start_page(const webshell::Url& url) {
    return url.scheme() == webshell::app_scheme && url.hostname() == webshell::app_host &&
           url.pathname() == start_page_path;
}

// The word by which the start page knows the reason; it has a text for each.
std::string_view reason_word(webshell::LoadFailureReason reason) {
    switch (reason) {
    case webshell::LoadFailureReason::connection_lost:
        return "connection";
    case webshell::LoadFailureReason::redirect_loop:
        return "redirects";
    case webshell::LoadFailureReason::other:
        break;
    }
    return "other";
}

} // namespace

std::optional<std::string> start_page_after_failed_load(const webshell::FailedLoad& failed,
                                                        std::string_view service_origin) {
    const auto service = webshell::parse_url(service_origin);
    if (!service || failed.url.origin() != service->origin()) {
        return std::nullopt;
    }
    // The query and the fragment are dropped: the start page carries a route only.
    const std::string path = failed.url.pathname();
    const std::string route = is_valid_route(path) ? path : std::string(fallback_route);
    if (failed.shown && is_start_page(*failed.shown)) {
        return "index.html?failed=" + std::string(reason_word(failed.reason)) + "#" + route;
    }
    return "index.html#" + route;
}

} // namespace kestmor
