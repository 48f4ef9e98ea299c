/*
 * Renders arbitrary bytes as a double-quoted string that fits on one line. quoted_for_display
 * walks the text one UTF-8 sequence at a time and uses well_formed_length to tell a whole
 * character from a stray byte. Control characters go through append_escaped_control, stray bytes
 * become \xNN through append_hex_byte, and everything else is copied.
 */
#include "webshell/core/quoted_text.h"

#include <array>
#include <cstdint>

namespace webshell {
namespace {

constexpr std::array<char, 16> hex_digits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                             '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

void append_hex_byte(unsigned char byte, std::string& out) {
    out += hex_digits[byte >> 4];
    out += hex_digits[byte & 0xf];
}

void append_escaped_control(unsigned code, std::string& out) {
    switch (code) {
    case '\b':
        out += "\\b";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\r':
        out += "\\r";
        return;
    default:
        out += "\\u00";
        append_hex_byte(static_cast<unsigned char>(code), out);
    }
}

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0 when its first byte does not
// begin one (the ranges of the Unicode standard's table of well-formed byte sequences).
std::size_t well_formed_length(std::string_view text) {
    // in() checks the index against the size first, so a sequence cut off by the end of the text
    // gives 0 without reading past it.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto in = [&](std::size_t i, unsigned low, unsigned high) {
        return i < text.size() && byte(i) >= low && byte(i) <= high;
    };
    const unsigned first = byte(0);
    if (first < 0x80) {
        return 1;
    }
    if (first >= 0xc2 && first <= 0xdf) {
        return in(1, 0x80, 0xbf) ? 2 : 0;
    }
    if (first >= 0xe0 && first <= 0xef) {
        const unsigned low = first == 0xe0 ? 0xa0 : 0x80;
        const unsigned high = first == 0xed ? 0x9f : 0xbf;
        return in(1, low, high) && in(2, 0x80, 0xbf) ? 3 : 0;
    }
    if (first >= 0xf0 && first <= 0xf4) {
        const unsigned low = first == 0xf0 ? 0x90 : 0x80;
        const unsigned high = first == 0xf4 ? 0x8f : 0xbf;
        return in(1, low, high) && in(2, 0x80, 0xbf) && in(3, 0x80, 0xbf) ? 4 : 0;
    }
    return 0;
}

} // namespace

std::string quoted_for_display(std::string_view text) {
    std::string out;
    // Two extra bytes for the quotes; escapes can still make the string grow.
    out.reserve(text.size() + 2);
    out += '"';
    while (!text.empty()) {
        const auto length = well_formed_length(text);
        // Only the first byte is escaped and consumed, and the next bytes are tried again: F0 41
        // gives \xf0 and then A. Unlike in replace_invalid_utf8, each ill-formed byte shows
        // separately.
        if (length == 0) {
            out += "\\x";
            append_hex_byte(static_cast<unsigned char>(text.front()), out);
            text.remove_prefix(1);
            continue;
        }
        const auto first = static_cast<unsigned char>(text.front());
        // C0 controls and DEL; printable ASCII goes on to the next tests.
        if (length == 1 && (first < 0x20 || first == 0x7f)) {
            append_escaped_control(first, out);
        } else if (length == 1 && (first == '"' || first == '\\')) {
            out += '\\';
            out += static_cast<char>(first);
        } else if (length == 2 && first == 0xc2 && static_cast<unsigned char>(text[1]) < 0xa0) {
            // U+0080 to U+009F.
            append_escaped_control(static_cast<unsigned char>(text[1]), out);
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    out += '"';
    return out;
}

} // namespace webshell
