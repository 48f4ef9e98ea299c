/*
 * Checks crop_region, which turns two corners, given as fractions of the frame, into a whole-pixel
 * rectangle of a width × height frame. A table gives the rules for reversed corners, values
 * outside 0..1, infinities, NaN and sizes below eight. A sweep over whole-pixel regions checks
 * that floating-point error never loses a pixel.
 */
#include "capture/encoding/crop_region.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

using kestmor::crop_region;
using kestmor::PixelRect;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// One table row: the two corners as fractions, the frame size, the expected rectangle, and a name
// printed when the row fails.
struct CropCase {
    const char* name;
    double x0, y0, x1, y1;
    std::uint32_t width, height;
    PixelRect expected;
};

TEST(CropRegion, ClampsEveryAxisByTheRules) {
    const CropCase cases[] = {
        {"whole frame", 0, 0, 1, 1, 2880, 1800, {0, 0, 2880, 1800}},
        {"whole frame, corners reversed", 1, 1, 0, 0, 2880, 1800, {0, 0, 2880, 1800}},
        {"one corner each way", 1, 0, 0, 1, 2880, 1800, {0, 0, 2880, 1800}},
        // 0.25 × 1001 = 250.25 for both the start and the size.
        {"size from the fractions", 0.25, 0, 0.5, 1, 1001, 10, {250, 0, 250, 10}},
        // Truncated edges would give 500 - 250 = 250 here too, but 0.2505 .. 0.5 gives 249.5 -> 249 while
        // the edges give 250 and 500.
        {"size not from the rounded edges", 0.2505, 0, 0.5, 1, 1000, 10, {250, 0, 249, 10}},
        {"below 0 and above 1", -0.3, -5, 1.7, 9, 100, 50, {0, 0, 100, 50}},
        {"infinite upper edge counts as 0", 0.2, 0, infinity, 1, 100, 50, {20, 0, 1, 50}},
        {"infinite lower edge counts as 0", -infinity, 0, 0.5, 1, 100, 50, {0, 0, 50, 50}},
        {"both infinite", -infinity, infinity, infinity, -infinity, 100, 50, {0, 0, 1, 1}},
        {"one edge not a number", nan, 0, 0.4, 1, 100, 50, {40, 0, 1, 50}},
        {"the other edge not a number", 0.4, 0.5, nan, nan, 100, 50, {40, 25, 1, 1}},
        {"exactly 8 × 8", 0, 0, 0.08, 0.08, 100, 100, {0, 0, 8, 8}},
        {"7 wide", 0, 0, 0.07, 0.08, 100, 100, {0, 0, 7, 8}},
        {"7 high", 0, 0, 0.08, 0.07, 100, 100, {0, 0, 8, 7}},
        {"lower edge at 1", 1, 1, 1, 1, 640, 480, {639, 479, 1, 1}},
        {"one-pixel frame", 0, 0, 1, 1, 1, 1, {0, 0, 1, 1}},
    };
    // Each row is checked on its own. In every row the result keeps at least one pixel on each
    // side and stays inside the frame: for example 1,1,1,1 in 640 × 480 gives a start of 639,479
    // and a size of 1. The 7-wide and 7-high rows show that crop_region does not raise a side to
    // min_shot_side.
    for (const CropCase& c : cases) {
        EXPECT_EQ(crop_region(c.x0, c.y0, c.x1, c.y1, c.width, c.height), c.expected) << c.name;
    }
}

// Sweeps starts in steps of 7 and three sizes across three screen widths. Each region must come
// back with its exact start and size in whole pixels.
TEST(CropRegion, ARegionOfWholePixelsKeepsEveryPixel) {
    // The capture page sends the edges of a region of whole pixels divided by the screen's size; multiplied
    // back, many of them land a hair below the whole number (253 / 1440 * 1440 is 252.99999999999997).
    for (const std::uint32_t extent : {900u, 1440u, 2560u}) {
        for (std::uint32_t start = 0; start < extent; start += 7) {
            for (const std::uint32_t size : {8u, 149u, 253u}) {
                // Regions that would run past the frame are skipped.
                if (start + size > extent) {
                    continue;
                }
                // The corners are computed the way the capture page sends them: whole-pixel edges
                // divided by the extent. The frame is one pixel high, with y running over 0..1.
                const double lo = double(start) / extent;
                const double hi = double(start + size) / extent;
                const PixelRect expected{start, 0, size, 1};
                ASSERT_EQ(crop_region(lo, 0, hi, 1, extent, 1), expected)
                    << start << "+" << size << " of " << extent;
            }
        }
    }
}

TEST(CropRegion, TheSmallestShotSideIsEight) {
    // The constant is only checked here; crop_region itself does not enforce it.
    EXPECT_EQ(kestmor::min_shot_side, 8u);
}

} // namespace
