#include "webshell/core/bgrx_to_rgba.h"

#include <bit>
#include <cstring>

namespace webshell {
namespace {

// Pixels are read and written as machine words.
static_assert(std::endian::native == std::endian::little, "the pixel words assume a little-endian machine");

// One pixel as a little-endian word: blue, green and red swap places and alpha becomes 255.
inline std::uint32_t rgba_word(std::uint32_t bgrx) {
    return ((bgrx >> 16) & 0xffu) | (bgrx & 0xff00u) | ((bgrx & 0xffu) << 16) | 0xff000000u;
}

// Whole blocks of a fixed count: at -O2 the compiler only vectorises loops whose trip count it knows to be
// a multiple of the vector width, and the restrict pointers spare it an overlap check.
constexpr std::size_t block_pixels = 16;

void convert_row(const std::uint8_t* __restrict source, std::uint8_t* __restrict destination,
                 std::size_t pixels) {
    std::size_t done = 0;
    for (; done + block_pixels <= pixels; done += block_pixels) {
        const std::uint8_t* __restrict in = source + done * 4;
        std::uint8_t* __restrict out = destination + done * 4;
        for (std::size_t index = 0; index < block_pixels; ++index) {
            std::uint32_t word;
            std::memcpy(&word, in + index * 4, 4);
            word = rgba_word(word);
            std::memcpy(out + index * 4, &word, 4);
        }
    }
    for (; done < pixels; ++done) {
        std::uint32_t word;
        std::memcpy(&word, source + done * 4, 4);
        word = rgba_word(word);
        std::memcpy(destination + done * 4, &word, 4);
    }
}

} // namespace

void bgrx_to_rgba(const std::uint8_t* source, std::size_t source_stride, RgbaImage& destination) {
    const std::size_t row_bytes = destination.row_bytes();
    for (std::uint32_t row = 0; row < destination.height; ++row) {
        convert_row(source + row * source_stride, destination.pixels.get() + row * row_bytes,
                    destination.width);
    }
}

} // namespace webshell
