#include "shared/is_german.h"

#include "webshell/core/preferred_languages.h"

#include <cstdint>
#include <string_view>

namespace kestmor {
namespace {

bool is_valid_utf8(std::string_view text) {
    std::size_t index = 0;
    while (index < text.size()) {
        const auto lead = std::uint8_t(text[index]);
        std::size_t length = 0;
        std::uint32_t code_point = 0;
        if (lead < 0x80) {
            ++index;
            continue;
        } else if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
            code_point = lead & 0x1f;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            code_point = lead & 0x0f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            code_point = lead & 0x07;
        } else {
            return false;
        }
        if (index + length > text.size()) {
            return false;
        }
        for (std::size_t offset = 1; offset < length; ++offset) {
            const auto next = std::uint8_t(text[index + offset]);
            if ((next & 0xc0) != 0x80) {
                return false;
            }
            code_point = (code_point << 6) | (next & 0x3f);
        }
        const bool overlong = (length == 3 && code_point < 0x800) || (length == 4 && code_point < 0x10000);
        if (overlong || code_point > 0x10ffff || (code_point >= 0xd800 && code_point <= 0xdfff)) {
            return false;
        }
        index += length;
    }
    return true;
}

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

} // namespace

bool is_german(const std::vector<std::string>& preferred_languages) {
    if (preferred_languages.empty()) {
        return false;
    }
    const std::string& first = preferred_languages.front();
    if (!is_valid_utf8(first) || first.size() < 2) {
        return false;
    }
    // No character outside ASCII lower-cases to "d" or "e", so comparing the first two bytes after ASCII
    // lower-casing gives what full Unicode lower-casing of the first two characters would.
    return ascii_lower(first[0]) == 'd' && ascii_lower(first[1]) == 'e';
}

bool is_german() {
    return is_german(webshell::preferred_languages());
}

} // namespace kestmor
