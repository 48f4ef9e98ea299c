#pragma once

#include "capture/encoding/rgba_view.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace kestmor {

// The picture as a PNG (8-bit RGBA, not interlaced), rows filtered adaptively and deflated fast, in strips
// on several threads. Answers no PNG (nullopt) when it would be longer than `max_bytes`: the work stops as
// soon as that is known. Errors (ISA-L's, allocation, a picture PNG cannot hold) are texts.
std::expected<std::optional<std::vector<std::uint8_t>>, std::string> encode_png(RgbaView picture,
                                                                                std::size_t max_bytes);

} // namespace kestmor
