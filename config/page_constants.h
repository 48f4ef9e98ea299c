#pragma once

#include <string_view>

namespace kestmor {

// A fixed fact that the host reports to pages. It names the product the service knows, so it stays the same
// on every platform we build for.
inline constexpr std::string_view platform_name = "macos";

} // namespace kestmor
