/*
 * Tests the shot encoders, decoding their output with TurboJPEG and the PNG inspection helpers.
 * encode_shot must give a PNG of the crop when it fits the byte limit and a JPEG of the same crop
 * when it does not, encode_screen must give a JPEG with the colour channels in place, a crop
 * encoded in place must match its copy byte for byte, and a TurboJPEG failure must keep the
 * failing function's name.
 */
#include "capture/encoding/jpeg_encoder.h"
#include "capture/encoding/png_encoder.h"
#include "capture/encoding/shot_encoder.h"
#include "support/png_inspection.h"
#include "synthetic_pictures.h"

#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <turbojpeg.h>

namespace {

using kestmor::view_of;
namespace pictures = kestmor::test_pictures;
using kestmor::testing::copy_rect;

// Lets unique_ptr own a tjhandle, so the decompressor is destroyed on every return path of
// decode_jpeg.
struct DecompressorCloser {
    void operator()(tjhandle handle) const { tjDestroy(handle); }
};

// The JPEG decoded to RGBA by TurboJPEG, or nothing when it does not decode.
std::optional<webshell::RgbaImage> decode_jpeg(const std::vector<std::uint8_t>& jpeg) {
    const std::unique_ptr<void, DecompressorCloser> decompressor(tjInitDecompress());
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    // The header supplies the size to allocate; a failure here or in decoding gives nullopt, which
    // the tests' ASSERT_TRUE reports.
    if (tjDecompressHeader3(decompressor.get(), jpeg.data(), jpeg.size(), &width, &height, &subsampling,
                            &colourspace) != 0) {
        return std::nullopt;
    }
    auto image = webshell::RgbaImage::uninitialised(static_cast<std::uint32_t>(width),
                                                    static_cast<std::uint32_t>(height));
    // A pitch of 0 makes TurboJPEG use width times 4 bytes per row for RGBA, which matches the
    // tightly packed image.
    if (tjDecompress2(decompressor.get(), jpeg.data(), jpeg.size(), image.pixels.get(), width, 0, height,
                      TJPF_RGBA, 0) != 0) {
        return std::nullopt;
    }
    return image;
}

webshell::RgbaImage flat(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> rgba) {
    auto image = webshell::RgbaImage::uninitialised(width, height);
    // Steps 4 bytes at a time, so each pixel gets the same four RGBA bytes.
    for (std::size_t at = 0; at < image.size_bytes(); at += 4) {
        std::copy(rgba.begin(), rgba.end(), image.pixels.get() + at);
    }
    return image;
}

TEST(ShotEncoder, AShotIsAPngUnderTheLimitAndAJpegOverIt) {
    const auto frame = pictures::ui_like(900, 700, 11);
    const auto view = view_of(frame, {101, 33, 517, 401});

    const auto png_shot = kestmor::encode_shot(view);
    ASSERT_TRUE(png_shot) << png_shot.error();
    EXPECT_EQ(png_shot->mime, "image/png");
    const auto decoded_png = kestmor::testing::decode_png(png_shot->bytes);
    ASSERT_TRUE(decoded_png.image) << decoded_png.error;
    EXPECT_TRUE(kestmor::testing::same_pixels(*decoded_png.image, copy_rect(frame, 101, 33, 517, 401)));

    // Exactly the PNG's length stays PNG; one byte less turns the shot into a JPEG of the same crop.
    const auto at_limit = kestmor::encode_shot(view, png_shot->bytes.size());
    ASSERT_TRUE(at_limit);
    EXPECT_EQ(at_limit->mime, "image/png");
    const auto over_limit = kestmor::encode_shot(view, png_shot->bytes.size() - 1);
    ASSERT_TRUE(over_limit) << over_limit.error();
    EXPECT_EQ(over_limit->mime, "image/jpeg");
    const auto decoded_jpeg = decode_jpeg(over_limit->bytes);
    ASSERT_TRUE(decoded_jpeg);
    // The JPEG keeps the 517 by 401 crop, not the 900 by 700 frame.
    EXPECT_EQ(decoded_jpeg->width, 517u);
    EXPECT_EQ(decoded_jpeg->height, 401u);
}

TEST(ShotEncoder, APhotographLikeScreenFallsBackToJpeg) {
    const auto frame = pictures::photo_like(2560, 1600, 12);
    const auto shot = kestmor::encode_shot(view_of(frame));
    ASSERT_TRUE(shot) << shot.error();
    EXPECT_EQ(shot->mime, "image/jpeg");
    // Even the JPEG fallback for a 2560 by 1600 picture must stay below png_size_limit.
    EXPECT_LT(shot->bytes.size(), kestmor::png_size_limit);
}

TEST(ShotEncoder, TheScreenIsAJpegWithItsColoursInPlace) {
    // A flat colour with distinct red, green and blue: a swapped channel order or a stride read wrong shows
    // in the decoded colour. The alpha channel is dropped whatever it holds.
    const auto frame = flat(333, 211, {200, 40, 90, 17});
    const auto screen = kestmor::encode_screen(view_of(frame));
    ASSERT_TRUE(screen) << screen.error();
    EXPECT_EQ(screen->mime, "image/jpeg");
    const auto decoded = decode_jpeg(screen->bytes);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->width, 333u);
    ASSERT_EQ(decoded->height, 211u);
    // The centre pixel at row 105, column 166 starts at (105 × 333 + 166) × 4 = 140,524 bytes; the
    // tolerance of 3 allows for JPEG loss on a flat colour.
    const std::uint8_t* centre = decoded->pixels.get() + (std::size_t(105) * 333 + 166) * 4;
    EXPECT_NEAR(centre[0], 200, 3);
    EXPECT_NEAR(centre[1], 40, 3);
    EXPECT_NEAR(centre[2], 90, 3);
}

TEST(ShotEncoder, EncodingACropInPlaceEqualsEncodingItsCopy) {
    const auto frame = pictures::ui_like(640, 480, 13);
    const kestmor::PixelRect crop{77, 41, 301, 199};
    const auto copy = copy_rect(frame, crop.x, crop.y, crop.width, crop.height);

    // Both use quality 90, and their output must be byte-identical, so encoding in place must
    // follow the frame's row stride.
    const auto jpeg_in_place = kestmor::encode_jpeg(view_of(frame, crop), 90);
    const auto jpeg_of_copy = kestmor::encode_jpeg(view_of(copy), 90);
    ASSERT_TRUE(jpeg_in_place && jpeg_of_copy);
    EXPECT_EQ(*jpeg_in_place, *jpeg_of_copy);

    // No size can exceed the size_t maximum, and the result is checked at both levels, outer
    // success and inner value, before the bytes are compared.
    const auto png_in_place =
        kestmor::encode_png(view_of(frame, crop), std::numeric_limits<std::size_t>::max());
    const auto png_of_copy = kestmor::encode_png(view_of(copy), std::numeric_limits<std::size_t>::max());
    ASSERT_TRUE(png_in_place && *png_in_place && png_of_copy && *png_of_copy);
    EXPECT_EQ(**png_in_place, **png_of_copy);
}

TEST(ShotEncoder, AJpegEncoderFailureIsTurboJpegsOwnText) {
    const auto frame = pictures::noise(16, 16);
    // Quality 101 is outside the 1 to 100 range that TurboJPEG accepts, so compression fails and
    // the error must name tjCompress2.
    const auto jpeg = kestmor::encode_jpeg(view_of(frame), 101);
    ASSERT_FALSE(jpeg);
    EXPECT_NE(jpeg.error().find("tjCompress2"), std::string::npos) << jpeg.error();
}

} // namespace
