#include "lib/windows/launch_page.h"

#include "lib/deep_link_route.h"

namespace kestmor {

std::string launch_page(const std::expected<std::vector<webshell::Url>, std::string>& launch_urls) {
    if (!launch_urls || launch_urls->empty()) {
        return "index.html";
    }
    // Only the first link decides; the start page reads the route from its fragment.
    if (const auto route = deep_link_route(launch_urls->front())) {
        return "index.html#" + *route;
    }
    return "index.html";
}

} // namespace kestmor
