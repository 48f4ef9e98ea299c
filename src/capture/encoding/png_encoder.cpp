#include "capture/encoding/png_encoder.h"

#include "capture/encoding/adler32.h"
#include "capture/encoding/png_strip.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <isa-l/crc.h>
#include <limits>
#include <new>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>

namespace kestmor {
namespace {

constexpr std::array<std::uint8_t, 8> png_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::size_t chunk_overhead = 12; // length, type, CRC
constexpr std::size_t ihdr_length = 13;
// zlib's header: deflate with a 32 KiB window, no dictionary, "fastest" level (0x78 0x01 is divisible
// by 31 as the format asks).
constexpr std::array<std::uint8_t, 2> zlib_header = {0x78, 0x01};
constexpr std::size_t adler_length = 4;
// A strip is worth a thread of its own from about this much raw picture on; smaller pictures take less
// time to deflate than threads take to start.
constexpr std::size_t min_strip_bytes = 512 * 1024;
// PNG's limit on a width or height, and on the length of a chunk's data.
constexpr std::uint32_t max_png_side = 0x7fffffff;
constexpr std::size_t max_chunk_length = 0x7fffffff;

// The picture's strips: as many as there are processors, each a run of whole rows of about equal length.
std::vector<std::pair<std::uint32_t, std::uint32_t>> plan_strips(RgbaView picture) {
    const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t by_size =
        std::max<std::size_t>(1, picture.row_bytes() * picture.height / min_strip_bytes);
    const std::size_t count = std::min({processors, by_size, std::size_t{picture.height}});
    std::vector<std::pair<std::uint32_t, std::uint32_t>> strips;
    for (std::size_t index = 0; index < count; ++index) {
        strips.emplace_back(static_cast<std::uint32_t>(picture.height * index / count),
                            static_cast<std::uint32_t>(picture.height * (index + 1) / count));
    }
    return strips;
}

class PngWriter {
public:
    explicit PngWriter(std::size_t size) { m_bytes.reserve(size); }

    void bytes(std::span<const std::uint8_t> data) {
        m_bytes.insert(m_bytes.end(), data.begin(), data.end());
    }
    void big_endian(std::uint32_t value) {
        const std::array<std::uint8_t, 4> data = {
            static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
        bytes(data);
    }

    // A chunk whose data are the parts given one after the other.
    void chunk(std::string_view type, std::initializer_list<std::span<const std::uint8_t>> parts) {
        std::size_t length = 0;
        for (const auto& part : parts) {
            length += part.size();
        }
        big_endian(static_cast<std::uint32_t>(length));
        const std::size_t checked_from = m_bytes.size();
        bytes({reinterpret_cast<const std::uint8_t*>(type.data()), type.size()});
        for (const auto& part : parts) {
            bytes(part);
        }
        // PNG's CRC is the same CRC-32 as gzip's, over the chunk's type and data.
        big_endian(crc32_gzip_refl(0, m_bytes.data() + checked_from, m_bytes.size() - checked_from));
    }

    std::vector<std::uint8_t> take() { return std::move(m_bytes); }

private:
    std::vector<std::uint8_t> m_bytes;
};

std::array<std::uint8_t, ihdr_length> header_of(RgbaView picture) {
    constexpr std::uint8_t bit_depth = 8;
    constexpr std::uint8_t colour_type_rgba = 6;
    return {static_cast<std::uint8_t>(picture.width >> 24),
            static_cast<std::uint8_t>(picture.width >> 16),
            static_cast<std::uint8_t>(picture.width >> 8),
            static_cast<std::uint8_t>(picture.width),
            static_cast<std::uint8_t>(picture.height >> 24),
            static_cast<std::uint8_t>(picture.height >> 16),
            static_cast<std::uint8_t>(picture.height >> 8),
            static_cast<std::uint8_t>(picture.height),
            bit_depth,
            colour_type_rgba,
            0,  // deflate
            0,  // adaptive filtering
            0}; // not interlaced
}

} // namespace

std::expected<std::optional<std::vector<std::uint8_t>>, std::string> encode_png(RgbaView picture,
                                                                                std::size_t max_bytes) try {
    if (picture.width == 0 || picture.height == 0) {
        return std::unexpected(std::string("cannot encode an empty picture as PNG"));
    }
    // A row goes to deflate in one piece, whose length ISA-L counts in 32 bits.
    if (picture.width > max_png_side || picture.height > max_png_side ||
        picture.row_bytes() + 1 > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(std::string("picture too large for PNG"));
    }

    const auto strips = plan_strips(picture);
    // Every strip's data goes into an IDAT chunk of its own; the zlib header and checksum are in the first
    // and last one. All this is known before deflating, so the budget is what the deflate data may take.
    const std::size_t container = png_signature.size() + chunk_overhead + ihdr_length +
                                  strips.size() * chunk_overhead + zlib_header.size() + adler_length +
                                  chunk_overhead;
    if (container > max_bytes) {
        return std::nullopt;
    }
    OutputBudget budget(max_bytes - container);

    std::vector<std::expected<DeflatedStrip, std::string>> results(strips.size(),
                                                                   std::unexpected(std::string()));
    const auto run_strip = [&](std::size_t index) {
        const StripEnd end = index + 1 == strips.size() ? StripEnd::final_block : StripEnd::aligned;
        results[index] = deflate_png_strip(picture, strips[index].first, strips[index].second, end, budget);
    };
    {
        // The calling thread takes the first strip; a thread that cannot be started leaves its strip to the
        // calling thread too.
        std::vector<std::jthread> workers;
        std::vector<std::size_t> left_over = {0};
        for (std::size_t index = 1; index < strips.size(); ++index) {
            try {
                workers.emplace_back(run_strip, index);
            } catch (const std::system_error&) {
                left_over.push_back(index);
            }
        }
        for (const std::size_t index : left_over) {
            run_strip(index);
        }
    }

    for (const auto& result : results) {
        if (!result) {
            return std::unexpected(result.error());
        }
    }
    if (budget.exceeded()) {
        return std::nullopt;
    }

    std::uint32_t adler = results.front()->adler;
    std::size_t deflated = 0;
    for (std::size_t index = 0; index < results.size(); ++index) {
        if (index > 0) {
            adler = adler32_combine(adler, results[index]->adler, results[index]->filtered_length);
        }
        deflated += results[index]->deflated.size();
        if (results[index]->deflated.size() + zlib_header.size() + adler_length > max_chunk_length) {
            return std::unexpected(std::string("picture too large for PNG"));
        }
    }
    const std::array<std::uint8_t, adler_length> checksum = {
        static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
        static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)};

    PngWriter png(container + deflated);
    png.bytes(png_signature);
    png.chunk("IHDR", {header_of(picture)});
    for (std::size_t index = 0; index < results.size(); ++index) {
        const bool first = index == 0;
        const bool last = index + 1 == results.size();
        png.chunk("IDAT",
                  {first ? std::span<const std::uint8_t>(zlib_header) : std::span<const std::uint8_t>(),
                   results[index]->deflated,
                   last ? std::span<const std::uint8_t>(checksum) : std::span<const std::uint8_t>()});
        // The strip's deflate data is in the PNG now; let it go before the next copy grows the picture.
        results[index]->deflated = {};
    }
    png.chunk("IEND", {});
    return png.take();
} catch (const std::bad_alloc&) {
    return std::unexpected(std::string("not enough memory to encode the PNG"));
}

} // namespace kestmor
