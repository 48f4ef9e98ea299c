/*
 * Chooses a captured picture's encoding: a shot is tried as PNG within a byte limit and falls back
 * to JPEG when it runs over, while the frozen screen is always JPEG.
 */
#include "capture/encoding/shot_encoder.h"

#include "capture/encoding/jpeg_encoder.h"
#include "capture/encoding/png_encoder.h"

namespace kestmor {
namespace {

constexpr int shot_jpeg_quality = 90;
constexpr int screen_jpeg_quality = 82;

std::expected<EncodedPicture, std::string> as_jpeg(RgbaView picture, int quality) {
    auto jpeg = encode_jpeg(picture, quality);
    if (!jpeg) {
        return std::unexpected(std::move(jpeg.error()));
    }
    return EncodedPicture{"image/jpeg", std::move(*jpeg)};
}

} // namespace

std::expected<EncodedPicture, std::string> encode_shot(RgbaView picture, std::size_t png_limit) {
    auto png = encode_png(picture, png_limit);
    if (!png) {
        return std::unexpected(std::move(png.error()));
    }
    // An empty optional means the PNG passed png_limit rather than failing, so the shot goes out
    // as JPEG instead.
    if (*png) {
        return EncodedPicture{"image/png", std::move(**png)};
    }
    return as_jpeg(picture, shot_jpeg_quality);
}

std::expected<EncodedPicture, std::string> encode_screen(RgbaView picture) {
    return as_jpeg(picture, screen_jpeg_quality);
}

} // namespace kestmor
