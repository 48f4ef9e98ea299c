#pragma once

#include "capture/encoding/output_budget.h"
#include "capture/encoding/rgba_view.h"

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace kestmor {

// How a strip's deflate data ends: strips before the last end on a byte boundary with no final block, so
// that the next strip's data can follow them in the same stream; the last one carries the final block.
enum class StripEnd { aligned, final_block };

// One horizontal strip of a picture, filtered and deflated on its own.
struct DeflatedStrip {
    std::vector<std::uint8_t> deflated;
    // Adler-32 and length of the filtered bytes (the zlib stream's uncompressed data).
    std::uint32_t adler = 1;
    std::uint64_t filtered_length = 0;
};

// Filters rows [first_row, end_row) of the picture and deflates them (raw deflate, ISA-L's fastest level
// that still searches for matches), without history from rows above. Counts what it writes against the
// budget and stops as soon as the budget is exceeded, by this strip or another: the result is then
// incomplete, and the caller must look at the budget before using it. Errors are ISA-L's or an
// allocation's, as text.
std::expected<DeflatedStrip, std::string> deflate_png_strip(RgbaView picture, std::uint32_t first_row,
                                                            std::uint32_t end_row, StripEnd end,
                                                            OutputBudget& budget);

} // namespace kestmor
