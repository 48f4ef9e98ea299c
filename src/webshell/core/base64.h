#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace webshell {

// Standard base64 (RFC 4648 alphabet "+/") with "=" padding. A plain table encoder: it runs several times
// faster than libsodium's constant-time one, which only matters for secrets we never encode here.
std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// The length of the base64 text of `byte_count` bytes.
constexpr std::size_t base64_encoded_size(std::size_t byte_count) {
    return (byte_count + 2) / 3 * 4;
}

// Appends the base64 text of the bytes to `text`, written in place: a large text is never copied.
void base64_append(std::string& text, std::span<const std::uint8_t> bytes);

} // namespace webshell
