#include "lib/windows/failed_load_page.h"

#include "lib/deep_link_route.h"

namespace kestmor {

std::optional<std::string> start_page_after_failed_load(const webshell::Url& failed,
                                                        std::string_view service_origin) {
    const auto service = webshell::parse_url(service_origin);
    if (!service || failed.origin() != service->origin()) {
        return std::nullopt;
    }
    // The query and the fragment are dropped: the start page carries a route only.
    const std::string path = failed.pathname();
    return "index.html#" + (is_valid_route(path) ? path : std::string(fallback_route));
}

} // namespace kestmor
