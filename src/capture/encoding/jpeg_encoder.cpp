#include "capture/encoding/jpeg_encoder.h"

#include <limits>
#include <memory>
#include <new>
#include <turbojpeg.h>

namespace kestmor {
namespace {

struct CompressorCloser {
    void operator()(tjhandle handle) const { tjDestroy(handle); }
};
using Compressor = std::unique_ptr<void, CompressorCloser>;

struct JpegBufferFree {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};
using JpegBuffer = std::unique_ptr<unsigned char, JpegBufferFree>;

} // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg(RgbaView picture, int quality) try {
    constexpr auto max_side = static_cast<std::uint32_t>(std::numeric_limits<int>::max());
    if (picture.width > max_side || picture.height > max_side ||
        picture.stride > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return std::unexpected(std::string("picture too large for JPEG"));
    }
    const Compressor compressor(tjInitCompress());
    if (!compressor) {
        return std::unexpected(std::string(tjGetErrorStr2(nullptr)));
    }
    unsigned char* output = nullptr;
    unsigned long output_size = 0;
    // RGBX reads four bytes a pixel and ignores the fourth: the alpha channel is dropped without a copy.
    // Colour is stored at half resolution both ways, the usual choice of JPEG encoders at these qualities.
    const int status = tjCompress2(compressor.get(), picture.pixels, static_cast<int>(picture.width),
                                   static_cast<int>(picture.stride), static_cast<int>(picture.height),
                                   TJPF_RGBX, &output, &output_size, TJSAMP_420, quality, 0);
    const JpegBuffer owned(output);
    if (status != 0) {
        return std::unexpected(std::string(tjGetErrorStr2(compressor.get())));
    }
    return std::vector<std::uint8_t>(owned.get(), owned.get() + output_size);
} catch (const std::bad_alloc&) {
    return std::unexpected(std::string("not enough memory to encode the JPEG"));
}

} // namespace kestmor
