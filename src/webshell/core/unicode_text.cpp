#include "webshell/core/unicode_text.h"

namespace webshell {
namespace {

// One decoded character: its scalar value, or none for an ill-formed subpart, and how many bytes it takes.
struct Decoded {
    static constexpr char32_t ill_formed = 0xFFFFFFFF;
    char32_t scalar;
    std::size_t length;
};

bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

// Decodes the character that starts at `at` by the well-formed UTF-8 table of the Unicode standard. On an
// ill-formed sequence the lead byte and the continuation bytes that were still valid form one subpart.
Decoded decode_at(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t continuations = 0;
    // The allowed range of the first continuation byte narrows for some leads: it excludes overlong forms,
    // the surrogates and values above U+10FFFF.
    unsigned char first_low = 0x80;
    unsigned char first_high = 0xBF;
    char32_t scalar = 0;
    if (in_range(lead, 0xC2, 0xDF)) {
        continuations = 1;
        scalar = lead & 0x1F;
    } else if (in_range(lead, 0xE0, 0xEF)) {
        continuations = 2;
        scalar = lead & 0x0F;
        first_low = lead == 0xE0 ? 0xA0 : 0x80;
        first_high = lead == 0xED ? 0x9F : 0xBF;
    } else if (in_range(lead, 0xF0, 0xF4)) {
        continuations = 3;
        scalar = lead & 0x07;
        first_low = lead == 0xF0 ? 0x90 : 0x80;
        first_high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {Decoded::ill_formed, 1};
    }
    std::size_t length = 1;
    for (std::size_t index = 0; index < continuations; ++index) {
        if (at + length >= text.size()) {
            return {Decoded::ill_formed, length};
        }
        const auto byte = static_cast<unsigned char>(text[at + length]);
        const bool valid = index == 0 ? in_range(byte, first_low, first_high) : in_range(byte, 0x80, 0xBF);
        if (!valid) {
            return {Decoded::ill_formed, length};
        }
        scalar = (scalar << 6) | (byte & 0x3F);
        ++length;
    }
    return {scalar, length};
}

bool is_white_space(char32_t scalar) {
    return (scalar >= 0x09 && scalar <= 0x0D) || scalar == 0x20 || scalar == 0x85 || scalar == 0xA0 ||
           scalar == 0x1680 || (scalar >= 0x2000 && scalar <= 0x200A) || scalar == 0x2028 ||
           scalar == 0x2029 || scalar == 0x202F || scalar == 0x205F || scalar == 0x3000;
}

} // namespace

std::size_t count_characters(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += decode_at(text, at).length) {
        ++count;
    }
    return count;
}

std::string_view first_characters(std::string_view text, std::size_t limit) {
    std::size_t at = 0;
    for (std::size_t count = 0; count < limit && at < text.size(); ++count) {
        at += decode_at(text, at).length;
    }
    return text.substr(0, at);
}

void keep_first_characters(std::string& text, std::size_t limit) {
    text.resize(first_characters(text, limit).size());
}

std::string_view last_characters(std::string_view text, std::size_t limit) {
    // Counting from the front keeps the cut where a forward decoder puts the boundaries, also in ill-formed
    // text, where reading backwards could split a subpart differently.
    const std::size_t total = count_characters(text);
    if (total <= limit) {
        return text;
    }
    return text.substr(first_characters(text, total - limit).size());
}

bool is_blank(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto decoded = decode_at(text, at);
        if (decoded.scalar == Decoded::ill_formed || !is_white_space(decoded.scalar)) {
            return false;
        }
        at += decoded.length;
    }
    return true;
}

} // namespace webshell
