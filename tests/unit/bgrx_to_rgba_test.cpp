/*
 * Checks that bgrx_to_rgba reads source rows with a given byte stride that may include padding,
 * and writes them into a tightly packed RgbaImage of the same width and height.
 */
#include "webshell/core/bgrx_to_rgba.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Widths around the converter's blocks of 16 pixels, rows with and without padding: every pixel has red
// and blue swapped, green kept and alpha made opaque.
TEST(BgrxToRgba, ConvertsEveryPixelOfEveryRowWhateverTheWidthAndPadding) {
    // Widths below, at and past multiples of 16 cover full blocks, leftover pixels and images
    // narrower than one block.
    for (std::uint32_t width : {1u, 7u, 15u, 16u, 17u, 31u, 33u, 100u}) {
        for (std::size_t padding : {std::size_t(0), std::size_t(12)}) {
            const std::uint32_t height = 3;
            // Stride is in bytes; the 12 padding bytes keep the 0xee fill, which must never reach
            // the output.
            const std::size_t stride = std::size_t(width) * 4 + padding;
            std::vector<std::uint8_t> source(stride * height, 0xee);
            for (std::uint32_t y = 0; y < height; ++y) {
                for (std::uint32_t x = 0; x < width; ++x) {
                    std::uint8_t* pixel = source.data() + y * stride + x * 4;
                    pixel[0] = std::uint8_t(x);       // blue
                    pixel[1] = std::uint8_t(y + 1);   // green
                    // Each channel gets a different value, so a swap or a shift shows up; at x =
                    // 7, blue is 7 and red is 193.
                    pixel[2] = std::uint8_t(200 - x); // red
                    pixel[3] = 0;                     // unused
                }
            }
            // The pixels start unset, so the check relies on the converter writing every byte.
            auto picture = webshell::RgbaImage::uninitialised(width, height);
            webshell::bgrx_to_rgba(source.data(), stride, picture);
            for (std::uint32_t y = 0; y < height; ++y) {
                for (std::uint32_t x = 0; x < width; ++x) {
                    // Output rows have no padding, so each row starts at y * width * 4.
                    const std::uint8_t* pixel = picture.pixels.get() + (std::size_t(y) * width + x) * 4;
                    // ASSERT stops at the first wrong byte instead of reporting every later one.
                    ASSERT_EQ(pixel[0], std::uint8_t(200 - x)) << width << " wide, pixel " << x << "," << y;
                    ASSERT_EQ(pixel[1], std::uint8_t(y + 1)) << width << " wide, pixel " << x << "," << y;
                    ASSERT_EQ(pixel[2], std::uint8_t(x)) << width << " wide, pixel " << x << "," << y;
                    ASSERT_EQ(pixel[3], 255) << width << " wide, pixel " << x << "," << y;
                }
            }
        }
    }
}

} // namespace
