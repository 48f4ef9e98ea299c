#pragma once

#include "capture/encoding/crop_region.h"
#include "webshell/core/rgba_image.h"

#include <cstddef>
#include <cstdint>

namespace kestmor {

// RGBA pixels read in place: `height` rows of `width` pixels, `stride` bytes from the start of one row to the
// start of the next. A crop of a frame is a view into the frame, so encoding it copies no pixels first.
struct RgbaView {
    const std::uint8_t* pixels = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t stride = 0;

    const std::uint8_t* row(std::uint32_t index) const { return pixels + index * stride; }
    std::size_t row_bytes() const { return std::size_t(width) * 4; }
};

// The rectangle of the image, which must lie inside it.
inline RgbaView view_of(const webshell::RgbaImage& image, PixelRect rect) {
    return {image.pixels.get() + (std::size_t(rect.y) * image.width + rect.x) * 4, rect.width, rect.height,
            image.row_bytes()};
}

inline RgbaView view_of(const webshell::RgbaImage& image) {
    return view_of(image, {0, 0, image.width, image.height});
}

} // namespace kestmor
