#pragma once

#include "webshell/core/url.h"

#include <expected>
#include <string>
#include <vector>

namespace kestmor {

// The main window's first page from the links that launched the program: "index.html#" and the route of the
// first link when it has one, else "index.html" (no link, a link of another scheme, or a failed lookup).
std::string launch_page(const std::expected<std::vector<webshell::Url>, std::string>& launch_urls);

} // namespace kestmor
