/*
 * Helpers for tests that check PNG output. decode_png turns the bytes into RGBA pixels through
 * libpng's simplified reader, and inflate_png walks the chunks by hand and inflates the joined
 * IDAT data with zlib to expose the filtered scanlines. copy_rect and same_pixels crop and compare
 * RgbaImages; each function stands alone.
 */
#include "support/png_inspection.h"

#include <algorithm>
#include <cstring>
#include <png.h>
#include <zlib.h>

namespace kestmor::testing {
namespace {

// Reads four bytes most significant first, so 00 00 00 0D gives 13, as PNG chunk lengths are
// stored.
std::uint32_t read_big_endian(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

} // namespace

DecodedPng decode_png(std::span<const std::uint8_t> png) {
    png_image reader{};
    reader.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&reader, png.data(), png.size())) {
        return {std::nullopt, reader.message};
    }
    // Set after begin_read has filled in width and height, so the finished read converts every
    // pixel to four bytes.
    reader.format = PNG_FORMAT_RGBA;
    auto image = webshell::RgbaImage::uninitialised(reader.width, reader.height);
    if (!png_image_finish_read(&reader, nullptr, image.pixels.get(), 0, nullptr)) {
        std::string error = reader.message;
        png_image_free(&reader);
        return {std::nullopt, error};
    }
    return {std::move(image), {}};
}

InflatedPng inflate_png(std::span<const std::uint8_t> png) {
    InflatedPng result;
    std::vector<std::uint8_t> idat;
    // Starts past the 8-byte signature; each chunk then takes 4 length bytes, 4 type bytes, the
    // data and a 4-byte CRC, hence 12 + length.
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::uint32_t length = read_big_endian(png.data() + at);
        result.chunk_types.emplace_back(reinterpret_cast<const char*>(png.data() + at + 4), 4);
        if (result.chunk_types.back() == "IDAT") {
            idat.insert(idat.end(), png.begin() + at + 8, png.begin() + at + 8 + length);
        }
        at += 12 + length;
    }

    z_stream stream{};
    inflateInit(&stream);
    stream.next_in = idat.data();
    stream.avail_in = static_cast<uInt>(idat.size());
    std::vector<std::uint8_t> chunk(1 << 20);
    do {
        stream.next_out = chunk.data();
        stream.avail_out = static_cast<uInt>(chunk.size());
        // Loops in 1 MiB output pieces while inflate answers Z_OK; stream end or an error stops
        // it, and avail_in then counts the input left over.
        result.status = inflate(&stream, Z_NO_FLUSH);
        result.filtered.insert(result.filtered.end(), chunk.data(),
                               chunk.data() + chunk.size() - stream.avail_out);
    } while (result.status == Z_OK);
    result.trailing_bytes = stream.avail_in;
    inflateEnd(&stream);
    return result;
}

webshell::RgbaImage copy_rect(const webshell::RgbaImage& image, std::uint32_t x, std::uint32_t y,
                              std::uint32_t width, std::uint32_t height) {
    auto copy = webshell::RgbaImage::uninitialised(width, height);
    for (std::uint32_t row = 0; row < height; ++row) {
        // Source rows start at ((y + row) * image width + x) * 4, so x 2, y 1 in a 10-wide image
        // begins at byte 48.
        std::memcpy(copy.pixels.get() + std::size_t(row) * copy.row_bytes(),
                    image.pixels.get() + (std::size_t(y + row) * image.width + x) * 4, copy.row_bytes());
    }
    return copy;
}

bool same_pixels(const webshell::RgbaImage& first, const webshell::RgbaImage& second) {
    // The sizes are compared first, so std::equal never reads past the end of the second buffer.
    return first.width == second.width && first.height == second.height &&
           std::equal(first.pixels.get(), first.pixels.get() + first.size_bytes(), second.pixels.get());
}

} // namespace kestmor::testing
