/*
 * The labels by which the app finds its four windows; event handlers and checks compare a window's
 * label with these.
 */
#pragma once

#include <string_view>

namespace kestmor {

inline constexpr std::string_view main_label = "main";
inline constexpr std::string_view quick_label = "quick";
inline constexpr std::string_view capture_label = "capture";
inline constexpr std::string_view computer_label = "computer";

} // namespace kestmor
