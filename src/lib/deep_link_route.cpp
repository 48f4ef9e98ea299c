/*
 * Turns a link of the program's own scheme into a path on the service. The host and path are
 * joined behind a slash and trailing slashes are cut. The result must pass is_valid_route, or it
 * becomes fallback_route.
 */
#include "lib/deep_link_route.h"

#include <algorithm>
#include <string_view>

namespace kestmor {
namespace {

constexpr std::string_view own_scheme = "kestmor";
constexpr std::size_t max_route_length = 200;

bool is_route_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '/';
}

} // namespace

bool is_valid_route(std::string_view route) {
    return !route.empty() && route.size() <= max_route_length && route.starts_with('/') &&
           std::ranges::all_of(route, is_route_character) && !route.contains("//") && !route.contains("..");
}

std::optional<std::string> deep_link_route(const webshell::Url& url) {
    if (url.scheme() != own_scheme) {
        return std::nullopt;
    }
    // Appended piece by piece: GCC 12 misreads `"/" + std::string` as overlapping copies (-Wrestrict).
    std::string route(1, '/');
    route += url.hostname();
    route += url.pathname();
    // A link with no host and no path gives "/", which this loop empties, so it fails the check
    // and becomes "/chat".
    while (route.ends_with('/')) {
        route.pop_back();
    }
    return is_valid_route(route) ? route : std::string(fallback_route);
}

} // namespace kestmor
