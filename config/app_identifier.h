#pragma once

#include <string_view>

namespace kestmor {

// The application identifier: it names the per-user data folder, so it never changes between versions.
inline constexpr std::string_view app_identifier = "com.kestmor.desktop";

} // namespace kestmor
