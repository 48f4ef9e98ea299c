#include "capture/encoding/crop_region.h"

#include <algorithm>
#include <cmath>

namespace kestmor {
namespace {

struct AxisSpan {
    std::uint32_t start = 0;
    std::uint32_t size = 0;
};

// Fractions made by dividing a whole number of pixels come back a hair short of it when multiplied again
// (253 / 1440 * 1440 is 252.99999999999997), and plain truncation would lose that pixel. A product within a
// millionth of a pixel below a whole number counts as that number; any real fraction of a pixel is still cut
// off.
constexpr double pixel_tolerance = 1e-6;

std::uint32_t whole_pixels(double product) {
    return static_cast<std::uint32_t>(product + pixel_tolerance);
}

double clamp_fraction(double value) {
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

AxisSpan clamp_axis(double first, double second, std::uint32_t extent) {
    // One missing edge takes the other's place, so that a region with one broken corner still has a place.
    if (std::isnan(first)) {
        first = second;
    } else if (std::isnan(second)) {
        second = first;
    }
    const double lo = clamp_fraction(std::min(first, second));
    const double hi = clamp_fraction(std::max(first, second));

    // Both products lie in [0, extent] and [-extent, extent], so the conversions below cannot overflow.
    const auto start = std::min(whole_pixels(lo * extent), extent - 1);
    const double span = (hi - lo) * extent;
    const auto size = span > 0 ? whole_pixels(span) : std::uint32_t{0};
    return {start, std::min(std::max(size, std::uint32_t{1}), extent - start)};
}

} // namespace

PixelRect crop_region(double x0, double y0, double x1, double y1, std::uint32_t width, std::uint32_t height) {
    const AxisSpan across = clamp_axis(x0, x1, width);
    const AxisSpan down = clamp_axis(y0, y1, height);
    return {across.start, down.start, across.size, down.size};
}

} // namespace kestmor
