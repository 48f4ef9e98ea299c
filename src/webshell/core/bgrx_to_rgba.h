#pragma once

#include "webshell/core/rgba_image.h"

#include <cstddef>
#include <cstdint>

namespace webshell {

// Copies a picture whose pixels are 4 bytes each in the order blue, green, red, unused (what a 24-bit X
// server and most frame buffers hold on a little-endian machine) into `destination`, swapping red and blue
// and making every pixel opaque. Source rows are `source_stride` bytes apart, which may include padding;
// `destination` gives the size and receives rows without padding.
void bgrx_to_rgba(const std::uint8_t* source, std::size_t source_stride, RgbaImage& destination);

} // namespace webshell
