#pragma once

#include "webshell/core/rgba_image.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestmor::testing {

// The PNG's pixels as libpng reads them (it checks every chunk's CRC), or its error text.
struct DecodedPng {
    std::optional<webshell::RgbaImage> image;
    std::string error;
};
DecodedPng decode_png(std::span<const std::uint8_t> png);

// The PNG's chunks in order, and the IDAT data inflated by zlib on its own: zlib checks the stream's
// Adler-32 and that it ends with a final block.
struct InflatedPng {
    std::vector<std::string> chunk_types;
    std::vector<std::uint8_t> filtered;
    // zlib's result for the stream (Z_STREAM_END when it is whole and its checksum right).
    int status = 0;
    // IDAT bytes left over after the end of the zlib stream.
    std::size_t trailing_bytes = 0;
};
InflatedPng inflate_png(std::span<const std::uint8_t> png);

// A copy of a rectangle of the image, rows without padding.
webshell::RgbaImage copy_rect(const webshell::RgbaImage& image, std::uint32_t x, std::uint32_t y,
                              std::uint32_t width, std::uint32_t height);

bool same_pixels(const webshell::RgbaImage& first, const webshell::RgbaImage& second);

} // namespace kestmor::testing
