#pragma once

#include <cstdint>

namespace kestmor {

// A rectangle of whole pixels inside a frame.
struct PixelRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// A shot narrower or lower than this many pixels is refused as too small to be meant.
constexpr std::uint32_t min_shot_side = 8;

// The pixels of a width × height frame that a region given as fractions covers: the corners may come in any
// order and as any number (not a number, infinite, negative, above 1); the result always lies inside the
// frame and is at least one pixel in each direction. Its size comes from the difference of the fractions,
// not of the rounded edges, so that a region keeps its size wherever it lies. Expects width, height >= 1.
PixelRect crop_region(double x0, double y0, double x1, double y1, std::uint32_t width, std::uint32_t height);

} // namespace kestmor
