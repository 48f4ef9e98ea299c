/*
 * Encodes bytes as base64 by turning each three bytes into four characters from the table and
 * padding a final one or two bytes with '='. base64_append sizes the string once with
 * base64_encoded_size and writes straight into it; both encode overloads go through it.
 */
#include "webshell/core/base64.h"

namespace webshell {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Writes base64_encoded_size(bytes.size()) characters at `out`.
void encode_into(std::span<const std::uint8_t> bytes, char* out) {
    std::size_t index = 0;
    // Three bytes pack into 24 bits, read out as four 6-bit indices: bytes 0x4d 0x61 0x6e give
    // group 0x4d616e and indices 19, 22, 5, 46, which are "TWFu".
    for (; index + 3 <= bytes.size(); index += 3) {
        const std::uint32_t group = (std::uint32_t{bytes[index]} << 16) |
                                    (std::uint32_t{bytes[index + 1]} << 8) | std::uint32_t{bytes[index + 2]};
        *out++ = alphabet[(group >> 18) & 0x3f];
        *out++ = alphabet[(group >> 12) & 0x3f];
        *out++ = alphabet[(group >> 6) & 0x3f];
        *out++ = alphabet[group & 0x3f];
    }
    // One leftover byte yields two characters and "==", two leftover bytes yield three characters
    // and "="; the missing bytes count as zero bits.
    const std::size_t rest = bytes.size() - index;
    if (rest > 0) {
        std::uint32_t group = std::uint32_t{bytes[index]} << 16;
        if (rest == 2) {
            group |= std::uint32_t{bytes[index + 1]} << 8;
        }
        *out++ = alphabet[(group >> 18) & 0x3f];
        *out++ = alphabet[(group >> 12) & 0x3f];
        *out++ = rest == 2 ? alphabet[(group >> 6) & 0x3f] : '=';
        *out = '=';
    }
}

} // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string text;
    base64_append(text, bytes);
    return text;
}

void base64_append(std::string& text, std::span<const std::uint8_t> bytes) {
    const std::size_t start = text.size();
    // Text already in the string is kept; only the part from start to end is written.
    const std::size_t end = start + base64_encoded_size(bytes.size());
    // The new length is returned from our own count: g++ 12's library may hand the callback the grown
    // capacity instead of the length asked for.
    text.resize_and_overwrite(end, [&](char* data, std::size_t) {
        encode_into(bytes, data + start);
        return end;
    });
}

std::string base64_encode(std::string_view bytes) {
    return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

} // namespace webshell
