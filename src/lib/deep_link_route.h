#pragma once

#include "webshell/core/url.h"

#include <optional>
#include <string>
#include <string_view>

namespace kestmor {

// The page of the service that stands in for a route that is not valid.
inline constexpr std::string_view fallback_route = "/chat";

// Whether `route` is plainly safe to append to the service origin: 1 to 200 bytes, beginning with "/",
// holding only ASCII letters, digits, "-", "_" and single slashes. No dot and no percent sign can pass, so a
// route never climbs out of the service's paths or smuggles an escape into them.
bool is_valid_route(std::string_view route);

// The page of the service that a link of the program's own scheme asks for: "/" followed by the link's host
// and path, without trailing slashes. A route that is not plainly safe to append to the service origin (too
// long, or holding anything but ASCII letters, digits, "-", "_" and single slashes) becomes "/chat". A link
// of any other scheme has no route.
std::optional<std::string> deep_link_route(const webshell::Url& url);

} // namespace kestmor
