#pragma once

#include <string_view>

namespace kestmor {

// The application identifier: it names the per-user data folder, so it never changes between versions.
inline constexpr std::string_view app_identifier = "com.kestmor.desktop";
// The product's name, as the user reads it.
inline constexpr std::string_view app_product_name = "Kestmor";

} // namespace kestmor
