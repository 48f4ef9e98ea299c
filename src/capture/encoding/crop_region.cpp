#include "capture/encoding/crop_region.h"

#include <algorithm>
#include <cmath>

namespace kestmor {
namespace {

struct AxisSpan {
    std::uint32_t start = 0;
    std::uint32_t size = 0;
};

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
    const auto start = std::min(static_cast<std::uint32_t>(lo * extent), extent - 1);
    const double span = (hi - lo) * extent;
    const auto size = span > 0 ? static_cast<std::uint32_t>(span) : std::uint32_t{0};
    return {start, std::min(std::max(size, std::uint32_t{1}), extent - start)};
}

} // namespace

PixelRect crop_region(double x0, double y0, double x1, double y1, std::uint32_t width, std::uint32_t height) {
    const AxisSpan across = clamp_axis(x0, x1, width);
    const AxisSpan down = clamp_axis(y0, y1, height);
    return {across.start, down.start, across.size, down.size};
}

} // namespace kestmor
