#pragma once

#include "capture/encoding/rgba_view.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kestmor {

// An encoded picture and its MIME type.
struct EncodedPicture {
    std::string_view mime;
    std::vector<std::uint8_t> bytes;
};

// A shot longer than this as PNG is sent as JPEG instead.
constexpr std::size_t png_size_limit = 4'000'000;

// A shot: PNG, or JPEG at quality 90 when the PNG would be longer than `png_limit` bytes.
std::expected<EncodedPicture, std::string> encode_shot(RgbaView picture,
                                                       std::size_t png_limit = png_size_limit);

// The frozen screen that the capture page shows: JPEG at quality 82.
std::expected<EncodedPicture, std::string> encode_screen(RgbaView picture);

} // namespace kestmor
