#pragma once

#include "webshell/core/url.h"

#include <optional>
#include <string_view>
#include <vector>

namespace kestmor {

// The links of a deep-link event's payload, a JSON array of URL texts, in order: every element parsed, or
// none when one of them (or the payload itself) is not what the event carries.
std::optional<std::vector<webshell::Url>> deep_link_urls(std::string_view payload);

} // namespace kestmor
