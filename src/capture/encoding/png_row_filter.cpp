#include "capture/encoding/png_row_filter.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kestmor {
namespace {

// The row is worked on 16 bytes at a time in the compiler's portable vector types, so that every step below
// is vector code at -O2 already (plain loops over bytes are left scalar there).
using Bytes = std::uint8_t __attribute__((vector_size(16)));
using Words = std::int16_t __attribute__((vector_size(32)));
using Counts = std::uint16_t __attribute__((vector_size(32)));

constexpr std::size_t lanes = sizeof(Bytes);
// RGBA: the byte to the left of another one is 4 bytes before it.
constexpr std::size_t pixel_bytes = 4;

enum FilterType : std::uint8_t { none = 0, sub = 1, up = 2, average = 3, paeth = 4 };
constexpr std::size_t filter_types = 5;

// 16 bytes of the row (x) with their neighbours to the left (a), above (b) and above-left (c). Outside the
// row every byte counts as zero: that is PNG's rule for the left edge, and at the right end it makes the
// padding lanes filter to zero, so they add nothing to a cost.
struct Block {
    Bytes x, a, b, c;
};

Bytes load(const std::uint8_t* bytes) {
    Bytes vector;
    std::memcpy(&vector, bytes, sizeof vector);
    return vector;
}

Block load_block(const std::uint8_t* row, const std::uint8_t* previous, std::size_t start, std::size_t size) {
    if (start >= pixel_bytes && start + lanes <= size) {
        return {load(row + start), load(row + start - pixel_bytes), load(previous + start),
                load(previous + start - pixel_bytes)};
    }
    Block block{};
    for (std::size_t lane = 0; lane < lanes && start + lane < size; ++lane) {
        const std::size_t at = start + lane;
        block.x[lane] = row[at];
        block.b[lane] = previous[at];
        if (at >= pixel_bytes) {
            block.a[lane] = row[at - pixel_bytes];
            block.c[lane] = previous[at - pixel_bytes];
        }
    }
    return block;
}

Bytes average_prediction(const Block& block) {
    const Words sum = __builtin_convertvector(block.a, Words) + __builtin_convertvector(block.b, Words);
    return __builtin_convertvector(sum >> 1, Bytes);
}

// Paeth's predictor: whichever of a, b and c is nearest to a + b - c, ties going to a, then b.
Bytes paeth_prediction(const Block& block) {
    const Words a = __builtin_convertvector(block.a, Words);
    const Words b = __builtin_convertvector(block.b, Words);
    const Words c = __builtin_convertvector(block.c, Words);
    const Words to_a = b - c;
    const Words to_b = a - c;
    const Words to_c = to_a + to_b;
    const Words pa = to_a < 0 ? -to_a : to_a;
    const Words pb = to_b < 0 ? -to_b : to_b;
    const Words pc = to_c < 0 ? -to_c : to_c;
    const Words b_or_c = pb <= pc ? b : c;
    return __builtin_convertvector((pa <= pb) & (pa <= pc) ? a : b_or_c, Bytes);
}

Bytes filtered(FilterType type, const Block& block) {
    switch (type) {
    case none:
        return block.x;
    case sub:
        return block.x - block.a;
    case up:
        return block.x - block.b;
    case average:
        return block.x - average_prediction(block);
    case paeth:
        return block.x - paeth_prediction(block);
    }
    return block.x;
}

// Adds each filtered byte's distance from zero when taken as signed: min(d, 256 - d). (The 32-byte sums
// are passed by reference: by value they would change the calling convention between instruction sets.)
void add_cost(Counts& sum, Bytes filtered_bytes) {
    const Bytes negated = -filtered_bytes;
    sum += __builtin_convertvector(filtered_bytes < negated ? filtered_bytes : negated, Counts);
}

using Costs = std::array<std::uint32_t, filter_types>;

Costs row_costs(const std::uint8_t* row, const std::uint8_t* previous, std::size_t row_bytes) {
    // Each lane of a 16-bit sum grows by at most 128 a block: empty the sums into the totals well before
    // they could overflow.
    constexpr std::size_t blocks_per_flush = 256;
    Costs totals{};
    std::array<Counts, filter_types> sums{};
    const auto flush = [&] {
        for (std::size_t type = 0; type < filter_types; ++type) {
            for (std::size_t lane = 0; lane < lanes; ++lane) {
                totals[type] += sums[type][lane];
            }
            sums[type] = Counts{};
        }
    };
    std::size_t blocks = 0;
    for (std::size_t start = 0; start < row_bytes; start += lanes) {
        const Block block = load_block(row, previous, start, row_bytes);
        add_cost(sums[none], block.x);
        add_cost(sums[sub], block.x - block.a);
        add_cost(sums[up], block.x - block.b);
        add_cost(sums[average], block.x - average_prediction(block));
        add_cost(sums[paeth], block.x - paeth_prediction(block));
        if (++blocks == blocks_per_flush) {
            flush();
            blocks = 0;
        }
    }
    flush();
    return totals;
}

void apply_filter(FilterType type, const std::uint8_t* row, const std::uint8_t* previous,
                  std::size_t row_bytes, std::uint8_t* out) {
    for (std::size_t start = 0; start < row_bytes; start += lanes) {
        const Bytes result = filtered(type, load_block(row, previous, start, row_bytes));
        std::memcpy(out + start, &result, std::min(lanes, row_bytes - start));
    }
}

} // namespace

void filter_png_row(const std::uint8_t* row, const std::uint8_t* previous, std::size_t row_bytes,
                    std::uint8_t* out) {
    const Costs costs = row_costs(row, previous, row_bytes);
    // The first of equal costs wins, which prefers the cheaper filters.
    const auto best = static_cast<FilterType>(std::min_element(costs.begin(), costs.end()) - costs.begin());
    out[0] = best;
    apply_filter(best, row, previous, row_bytes, out + 1);
}

} // namespace kestmor
