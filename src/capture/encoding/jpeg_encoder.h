#pragma once

#include "capture/encoding/rgba_view.h"

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace kestmor {

// The picture as a JPEG (JFIF, the alpha channel dropped) at `quality` on the usual 1 to 100 scale. Reads
// the pixels in place. Errors are the encoder's own texts.
std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg(RgbaView picture, int quality);

} // namespace kestmor
