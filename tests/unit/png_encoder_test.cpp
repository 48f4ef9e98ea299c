/*
 * Encodes crops of synthetic frames with encode_png, decodes them with a standard decoder, and
 * inflates the raw zlib stream to check the filter bytes and chunk layout. expect_round_trip does
 * this shared checking. The tests use it to require that all five filter types appear across the
 * cases and that a large frame yields more than one IDAT chunk. Other tests cover the size limit
 * at its exact boundary and the refusal of empty crops. As used here, encode_png's outer result
 * fails with an error text only for bad input, and its inner result is empty when the PNG would
 * exceed the limit.
 */
#include "capture/encoding/png_encoder.h"
#include "support/png_inspection.h"
#include "synthetic_pictures.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <thread>
#include <zlib.h>

namespace {

using kestmor::encode_png;
using kestmor::view_of;
namespace pictures = kestmor::test_pictures;
using kestmor::testing::copy_rect;
using kestmor::testing::decode_png;
using kestmor::testing::inflate_png;
using kestmor::testing::same_pixels;

// The largest size_t, so the size limit can never be reached and the inner result is always
// filled.
constexpr std::size_t no_limit = std::numeric_limits<std::size_t>::max();

// The frame pointer refers to images the test owns for the whole loop, and name feeds SCOPED_TRACE
// so a failure says which crop broke.
struct RoundTripCase {
    const char* name;
    const webshell::RgbaImage* frame;
    kestmor::PixelRect crop;
};

// filter_types holds the first byte of each filtered row, and idat_chunks counts the IDAT chunks.
struct RoundTrip {
    std::set<std::uint8_t> filter_types;
    std::size_t idat_chunks = 0;
};

// Checks everything a standard decoder checks, and that the pixels are exactly the crop's; tells which
// filter types the rows used and how many IDAT chunks (one a strip) the PNG has.
RoundTrip expect_round_trip(const webshell::RgbaImage& frame, kestmor::PixelRect crop, const char* name) {
    SCOPED_TRACE(name);
    const auto png = encode_png(view_of(frame, crop), no_limit);
    // With no_limit the inner result can only be empty by mistake, so both levels must be filled;
    // the error text is printed only when the outer level failed.
    EXPECT_TRUE(png.has_value() && png->has_value()) << (png ? "" : png.error());
    // Returns an empty RoundTrip so the dereferences below never run on a missing PNG.
    if (!png || !*png) {
        return {};
    }
    const auto decoded = decode_png(**png);
    EXPECT_TRUE(decoded.image) << decoded.error;
    if (decoded.image) {
        EXPECT_TRUE(same_pixels(*decoded.image, copy_rect(frame, crop.x, crop.y, crop.width, crop.height)));
    }

    const auto inflated = inflate_png(**png);
    EXPECT_EQ(inflated.status, Z_STREAM_END);
    EXPECT_EQ(inflated.trailing_bytes, 0u);
    // Each row is one filter byte plus four RGBA bytes per pixel; for the 333 × 77 crop that is 77
    // × (1 + 1332) = 102641 bytes.
    EXPECT_EQ(inflated.filtered.size(), std::size_t(crop.height) * (1 + std::size_t(crop.width) * 4));
    EXPECT_EQ(inflated.chunk_types.front(), "IHDR");
    EXPECT_EQ(inflated.chunk_types.back(), "IEND");
    RoundTrip round_trip;
    const std::size_t filtered_row = 1 + std::size_t(crop.width) * 4;
    // Steps a whole row at a time, so at always lands on a row's filter byte.
    for (std::size_t at = 0; at < inflated.filtered.size(); at += filtered_row) {
        round_trip.filter_types.insert(inflated.filtered[at]);
    }
    round_trip.idat_chunks = static_cast<std::size_t>(
        std::count(inflated.chunk_types.begin(), inflated.chunk_types.end(), std::string("IDAT")));
    return round_trip;
}

TEST(PngEncoder, DecodesToExactlyTheCroppedPixels) {
    const auto ui = pictures::ui_like(1001, 601, 3);
    const auto noisy = pictures::noise(257, 97, 4);
    const auto photo = pictures::photo_like(1280, 720, 5);
    const RoundTripCase cases[] = {
        {"UI-like, whole (several strips)", &ui, {0, 0, 1001, 601}},
        {"UI-like, odd crop at an odd offset", &ui, {13, 7, 333, 77}},
        {"UI-like, 8 × 8", &ui, {501, 301, 8, 8}},
        {"noise, whole", &noisy, {0, 0, 257, 97}},
        {"noise, odd crop at an odd offset", &noisy, {31, 17, 101, 33}},
        {"noise, one pixel", &noisy, {5, 5, 1, 1}},
        {"noise, one column", &noisy, {200, 0, 1, 97}},
        {"noise, one row", &noisy, {0, 50, 257, 1}},
        {"photo-like, crop (several strips)", &photo, {3, 1, 1275, 717}},
    };
    std::set<std::uint8_t> filter_types;
    for (const RoundTripCase& c : cases) {
        // Merging a temporary set moves its elements, so no copy is made.
        filter_types.merge(expect_round_trip(*c.frame, c.crop, c.name).filter_types);
    }
    // Every filter type was chosen somewhere, so each one's output has been decoded.
    EXPECT_EQ(filter_types, (std::set<std::uint8_t>{0, 1, 2, 3, 4}));
}

TEST(PngEncoder, DecodesAFull5KScreen) {
    const auto frame = pictures::ui_like(5120, 2880);
    const RoundTrip round_trip =
        expect_round_trip(frame, {0, 0, frame.width, frame.height}, "5120 × 2880 UI-like");
    // Deflated in strips on several threads wherever there is more than one processor.
    if (std::thread::hardware_concurrency() > 1) {
        EXPECT_GT(round_trip.idat_chunks, 1u);
    }
}

TEST(PngEncoder, KeepsAPngOfExactlyTheLimitAndRefusesOneByteMore) {
    for (const auto& frame : {pictures::ui_like(1400, 900, 7), pictures::noise(64, 64, 8)}) {
        const auto view = view_of(frame);
        const auto unlimited = encode_png(view, no_limit);
        ASSERT_TRUE(unlimited && *unlimited);
        const std::size_t size = (*unlimited)->size();

        // A limit equal to the unlimited size must still give the PNG, and the same bytes, so the
        // limit does not change the encoding.
        const auto at_limit = encode_png(view, size);
        ASSERT_TRUE(at_limit && *at_limit) << "a PNG of exactly the limit is kept";
        EXPECT_EQ(**at_limit, **unlimited);

        // One byte under the limit is not an error: the outer result succeeds and the inner one is
        // empty.
        const auto over_limit = encode_png(view, size - 1);
        ASSERT_TRUE(over_limit);
        EXPECT_FALSE(*over_limit);
    }
}

TEST(PngEncoder, GivesUpOnAPictureFarOverTheLimit) {
    // Far too long from the first strips on, and a limit below even the PNG's own chunks.
    const auto frame = pictures::noise(2000, 1000, 9);
    // 10 and 0 lie below the size of the fixed chunks alone, yet they still give "too large"
    // rather than an error.
    for (const std::size_t limit : {std::size_t{100'000}, std::size_t{10}, std::size_t{0}}) {
        const auto png = encode_png(view_of(frame), limit);
        ASSERT_TRUE(png) << png.error();
        EXPECT_FALSE(*png) << limit;
    }
}

TEST(PngEncoder, RefusesAnEmptyPicture) {
    const auto frame = pictures::noise(4, 4);
    // A zero width or a zero height is an input error with a message, unlike an over-limit result.
    for (const kestmor::PixelRect empty : {kestmor::PixelRect{0, 0, 0, 4}, kestmor::PixelRect{0, 0, 4, 0}}) {
        const auto png = encode_png(view_of(frame, empty), no_limit);
        ASSERT_FALSE(png);
        EXPECT_FALSE(png.error().empty());
    }
}

} // namespace
