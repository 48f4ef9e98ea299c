#pragma once

#include <array>
#include <cstdint>

namespace kestmor {

inline constexpr int tray_icon_size = 44;
using TrayIconPixels = std::array<std::uint8_t, tray_icon_size * tray_icon_size * 4>;

// The tray's template picture as 44 × 44 RGBA pixels, rows top to bottom, taken from
// icons/tray-template-44.rgba at build time: the mark in black on transparent.
const TrayIconPixels& tray_icon_pixels();

} // namespace kestmor
