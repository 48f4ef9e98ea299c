#pragma once

#include <string_view>

namespace kestmor {

// Fixed facts that the host reports to pages. They describe the product the service knows, so they stay
// the same on every platform we build for.
inline constexpr std::string_view quick_shortcut_label = "⌥ Space";
inline constexpr std::string_view platform_name = "macos";

} // namespace kestmor
