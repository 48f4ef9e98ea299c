#include "capture/encoding/png_row_filter.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestmor {
namespace {

// The row is worked on 16 bytes at a time in the compiler's portable vector types, so that every step below
// is vector code at -O2 already (plain loops over bytes are left scalar there). Everything stays in 8-bit
// lanes but the cost sums, and every type fits one 16-byte register. On x86 the sums use the one
// instruction that adds up bytes (SSE2's, which every x86-64 processor has).
using Bytes = std::uint8_t __attribute__((vector_size(16)));
using Sums = std::uint64_t __attribute__((vector_size(16)));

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

// The blocks at either end of the row, byte by byte; kept out of the loops so that they stay small.
[[gnu::noinline]] Block load_edge_block(const std::uint8_t* row, const std::uint8_t* previous,
                                        std::size_t start, std::size_t size) {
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

[[gnu::always_inline]] inline Block load_block(const std::uint8_t* row, const std::uint8_t* previous,
                                               std::size_t start, std::size_t size) {
    if (start >= pixel_bytes && start + lanes <= size) {
        return {load(row + start), load(row + start - pixel_bytes), load(previous + start),
                load(previous + start - pixel_bytes)};
    }
    return load_edge_block(row, previous, start, size);
}

// The average of a and b, rounded down: (a & b) + ((a ^ b) >> 1) never needs a ninth bit.
[[gnu::always_inline]] inline Bytes average_prediction(const Block& block) {
    return (block.a & block.b) + ((block.a ^ block.b) >> 1);
}

// Lane by lane, `if_set` where the mask's lane is all ones and `if_clear` where it is zero: the compiler
// keeps this in vector registers, where a conditional expression on vectors may be split into lanes.
[[gnu::always_inline]] inline Bytes select(Bytes mask, Bytes if_set, Bytes if_clear) {
    return (mask & if_set) | (~mask & if_clear);
}

[[gnu::always_inline]] inline Bytes distance(Bytes first, Bytes second) {
    return (first > second ? first : second) - (first < second ? first : second);
}

// Paeth's predictor: whichever of a, b and c is nearest to p = a + b - c, ties going to a, then b. Worked
// out in 8 bits: pa = |p - a| = |b - c| and pb = |p - b| = |a - c| fit. pc = |p - c| = |(b - c) + (a - c)|
// is pa + pb when the two differences have the same sign, and then no nearer than a or b, so it only
// needs working out when the signs differ, where it is |pa - pb|.
[[gnu::always_inline]] inline Bytes paeth_prediction(const Block& block) {
    const Bytes pa = distance(block.b, block.c);
    const Bytes pb = distance(block.a, block.c);
    const Bytes same_sign = (block.b >= block.c) == (block.a >= block.c);
    const Bytes pc = distance(pa, pb);
    const Bytes a_nearest = (pa <= pb) & ((pa <= pc) | same_sign);
    const Bytes b_nearer_than_c = (pb <= pc) | same_sign;
    return select(a_nearest, block.a, select(b_nearer_than_c, block.b, block.c));
}

template <FilterType type>
[[gnu::always_inline]] inline Bytes filtered(const Block& block) {
    if constexpr (type == none) {
        return block.x;
    } else if constexpr (type == sub) {
        return block.x - block.a;
    } else if constexpr (type == up) {
        return block.x - block.b;
    } else if constexpr (type == average) {
        return block.x - average_prediction(block);
    } else {
        return block.x - paeth_prediction(block);
    }
}

// Adds each filtered byte's distance from zero when taken as signed, min(d, 256 - d), to the sums.
[[gnu::always_inline]] inline void add_cost(Sums& sums, Bytes filtered_bytes) {
    const Bytes negated = -filtered_bytes;
    const Bytes cost = filtered_bytes < negated ? filtered_bytes : negated;
#if defined(__SSE2__)
    sums += reinterpret_cast<Sums>(_mm_sad_epu8(reinterpret_cast<__m128i>(cost), __m128i{}));
#else
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        sums[0] += cost[lane];
    }
#endif
}

using Costs = std::array<std::uint64_t, filter_types>;

Costs row_costs(const std::uint8_t* row, const std::uint8_t* previous, std::size_t row_bytes) {
    std::array<Sums, filter_types> sums{};
    for (std::size_t start = 0; start < row_bytes; start += lanes) {
        const Block block = load_block(row, previous, start, row_bytes);
        add_cost(sums[none], filtered<none>(block));
        add_cost(sums[sub], filtered<sub>(block));
        add_cost(sums[up], filtered<up>(block));
        add_cost(sums[average], filtered<average>(block));
        add_cost(sums[paeth], filtered<paeth>(block));
    }
    Costs costs{};
    for (std::size_t type = 0; type < filter_types; ++type) {
        costs[type] = sums[type][0] + sums[type][1];
    }
    return costs;
}

template <FilterType type>
void apply_filter(const std::uint8_t* row, const std::uint8_t* previous, std::size_t row_bytes,
                  std::uint8_t* out) {
    for (std::size_t start = 0; start < row_bytes; start += lanes) {
        const Bytes result = filtered<type>(load_block(row, previous, start, row_bytes));
        std::memcpy(out + start, &result, std::min(lanes, row_bytes - start));
    }
}

void apply_filter(FilterType type, const std::uint8_t* row, const std::uint8_t* previous,
                  std::size_t row_bytes, std::uint8_t* out) {
    switch (type) {
    case none:
        return apply_filter<none>(row, previous, row_bytes, out);
    case sub:
        return apply_filter<sub>(row, previous, row_bytes, out);
    case up:
        return apply_filter<up>(row, previous, row_bytes, out);
    case average:
        return apply_filter<average>(row, previous, row_bytes, out);
    case paeth:
        return apply_filter<paeth>(row, previous, row_bytes, out);
    }
}

} // namespace

// Built twice, for any x86-64 and for processors with AVX2, chosen once when the program loads: with AVX2
// the same 16-byte steps take fewer instructions (three-operand forms), about a quarter less time.
// Everything it calls is built into it (flatten), so that the AVX2 copy runs AVX2 code throughout.
// ThreadSanitizer instruments the function that makes that choice too, and the loader calls it before the
// sanitizer's runtime is set up, which crashes every program the file is linked into; that build has one
// copy.
#if defined(__SANITIZE_THREAD__)
#define KESTMOR_ROW_FILTER_COPIES
#else
#define KESTMOR_ROW_FILTER_COPIES target_clones("avx2", "default"),
#endif
__attribute__((KESTMOR_ROW_FILTER_COPIES flatten)) void filter_png_row(const std::uint8_t* row,
                                                                       const std::uint8_t* previous,
                                                                       std::size_t row_bytes,
                                                                       std::uint8_t* out) {
    const Costs costs = row_costs(row, previous, row_bytes);
    // The first of equal costs wins, which prefers the cheaper filters.
    const auto best = static_cast<FilterType>(std::min_element(costs.begin(), costs.end()) - costs.begin());
    out[0] = best;
    apply_filter(best, row, previous, row_bytes, out + 1);
}

} // namespace kestmor
