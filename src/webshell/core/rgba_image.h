#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace webshell {

// A picture in memory: RGBA, 4 bytes a pixel, rows from top to bottom without padding. Its pixels are left
// uninitialised on creation, since a screen grab overwrites every byte and a 5K screen takes 59 MB.
struct RgbaImage {
    std::unique_ptr<std::uint8_t[]> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    static RgbaImage uninitialised(std::uint32_t width, std::uint32_t height) {
        return {std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t(width) * height * 4), width,
                height};
    }
    std::size_t size_bytes() const { return std::size_t(width) * height * 4; }
    std::size_t row_bytes() const { return std::size_t(width) * 4; }
};

} // namespace webshell
