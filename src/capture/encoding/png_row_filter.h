#pragma once

#include <cstddef>
#include <cstdint>

namespace kestmor {

// PNG's per-row filter for 8-bit RGBA, adaptive: each row gets the filter type whose output has the smallest
// sum of absolute values (the bytes taken as signed), the usual guess at what deflate packs best.
// Writes 1 + row_bytes bytes to `out`: the filter type, then the filtered row. `previous` is the row above
// the current one in the picture, or row_bytes zero bytes for the first row.
void filter_png_row(const std::uint8_t* row, const std::uint8_t* previous, std::size_t row_bytes,
                    std::uint8_t* out);

} // namespace kestmor
