#pragma once

#include "webshell/core/url.h"

#include <optional>
#include <string>

namespace kestmor {

// The page of the service that a link of the program's own scheme asks for: "/" followed by the link's host
// and path, without trailing slashes. A route that is not plainly safe to append to the service origin (too
// long, or holding anything but ASCII letters, digits, "-", "_" and single slashes) becomes "/chat". A link
// of any other scheme has no route.
std::optional<std::string> deep_link_route(const webshell::Url& url);

} // namespace kestmor
