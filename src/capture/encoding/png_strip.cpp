#include "capture/encoding/png_strip.h"

#include "capture/encoding/png_row_filter.h"

#include <algorithm>
#include <isa-l/igzip_lib.h>
#include <limits>
#include <memory>
#include <new>
#include <optional>

namespace kestmor {
namespace {

// Rows are filtered and handed to deflate in batches of about this many bytes: small enough to stay in the
// processor's cache, large enough that each deflate call has plenty to work on.
constexpr std::size_t batch_bytes = 256 * 1024;
// Room kept free in the output before each deflate call.
constexpr std::size_t min_free_output = 64 * 1024;

std::string isal_error(int status) {
    return "PNG compression failed (ISA-L error " + std::to_string(status) + ")";
}

class StripDeflater {
public:
    StripDeflater(std::size_t expected_output, OutputBudget& budget)
        : m_stream(std::make_unique<isal_zstream>()),
          m_level_buffer(std::make_unique_for_overwrite<std::uint8_t[]>(ISAL_DEF_LVL1_DEFAULT)),
          m_budget(budget) {
        isal_deflate_init(m_stream.get());
        m_stream->level = 1;
        m_stream->level_buf = m_level_buffer.get();
        m_stream->level_buf_size = ISAL_DEF_LVL1_DEFAULT;
        m_stream->gzip_flag = IGZIP_DEFLATE;
        m_output.reserve(expected_output);
    }

    // Deflates the batch; `end` is set on the strip's last batch. False when the budget ran out.
    std::expected<bool, std::string> deflate(std::uint8_t* bytes, std::size_t size,
                                             std::optional<StripEnd> end) {
        m_stream->next_in = bytes;
        m_stream->avail_in = static_cast<std::uint32_t>(size);
        m_stream->flush = end ? FULL_FLUSH : NO_FLUSH;
        m_stream->end_of_stream = end == StripEnd::final_block ? 1 : 0;
        // ISA-L stops when the input is used up or the output is full; with room left over, all it was
        // given (and the flush or final block asked for) has been written.
        do {
            if (m_output.size() - m_written < min_free_output) {
                m_output.resize(std::max(m_output.size() * 2, m_written + min_free_output));
            }
            m_stream->next_out = m_output.data() + m_written;
            m_stream->avail_out = static_cast<std::uint32_t>(std::min<std::size_t>(
                m_output.size() - m_written, std::numeric_limits<std::uint32_t>::max()));
            const std::uint32_t room = m_stream->avail_out;
            if (const int status = isal_deflate(m_stream.get()); status != COMP_OK) {
                return std::unexpected(isal_error(status));
            }
            const std::size_t added = room - m_stream->avail_out;
            m_written += added;
            if (!m_budget.spend(added)) {
                return false;
            }
        } while (m_stream->avail_out == 0);
        if (end == StripEnd::final_block && m_stream->internal_state.state != ZSTATE_END) {
            return std::unexpected(std::string("PNG compression stopped before the end of its data"));
        }
        return !m_budget.exceeded();
    }

    std::vector<std::uint8_t> take_output() {
        m_output.resize(m_written);
        return std::move(m_output);
    }

private:
    std::unique_ptr<isal_zstream> m_stream;
    std::unique_ptr<std::uint8_t[]> m_level_buffer;
    OutputBudget& m_budget;
    std::vector<std::uint8_t> m_output;
    std::size_t m_written = 0;
};

} // namespace

std::expected<DeflatedStrip, std::string> deflate_png_strip(RgbaView picture, std::uint32_t first_row,
                                                            std::uint32_t end_row, StripEnd end,
                                                            OutputBudget& budget) try {
    const std::size_t row_bytes = picture.row_bytes();
    const std::size_t filtered_row_bytes = row_bytes + 1;
    const std::size_t rows_per_batch = std::max<std::size_t>(1, batch_bytes / filtered_row_bytes);
    const std::size_t strip_filtered = filtered_row_bytes * (end_row - first_row);
    // Screen content deflates to a small fraction of its size; the output grows when it does not.
    StripDeflater deflater(strip_filtered / 8 + min_free_output, budget);
    std::vector<std::uint8_t> batch(rows_per_batch * filtered_row_bytes);
    // Above the picture's first row PNG counts a row of zeros.
    const std::vector<std::uint8_t> zero_row(first_row == 0 ? row_bytes : 0);

    DeflatedStrip strip;
    for (std::uint32_t row = first_row; row < end_row;) {
        const std::uint32_t batch_end =
            static_cast<std::uint32_t>(std::min<std::size_t>(end_row, row + rows_per_batch));
        std::uint8_t* out = batch.data();
        for (; row < batch_end; ++row, out += filtered_row_bytes) {
            const std::uint8_t* above = row == 0 ? zero_row.data() : picture.row(row - 1);
            filter_png_row(picture.row(row), above, row_bytes, out);
        }
        const std::size_t size = static_cast<std::size_t>(out - batch.data());
        strip.adler = isal_adler32(strip.adler, batch.data(), size);
        strip.filtered_length += size;
        const auto kept_going =
            deflater.deflate(batch.data(), size, row == end_row ? std::optional(end) : std::nullopt);
        if (!kept_going) {
            return std::unexpected(kept_going.error());
        }
        if (!*kept_going) {
            break;
        }
    }
    strip.deflated = deflater.take_output();
    return strip;
} catch (const std::bad_alloc&) {
    return std::unexpected(std::string("not enough memory to encode the PNG"));
}

} // namespace kestmor
