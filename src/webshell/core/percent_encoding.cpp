/*
 * Percent-encodes and decodes bytes of URL components, and repairs ill-formed UTF-8. The URL byte
 * sets nest through three helpers (query inside path inside userinfo), and in_percent_encode_set
 * maps each enum value onto one of them. append_percent_encoded asks that function about each
 * byte. percent_decode can yield any byte at all, and replace_invalid_utf8, driven by
 * utf8_sequence_length, turns such bytes into well-formed text.
 */
#include "webshell/core/percent_encoding.h"

#include <optional>

namespace webshell {
namespace {

bool is_c0_control_or_non_ascii(unsigned char byte) {
    // DEL (0x7F) and every byte from 0x80 up count here, so each byte of a multi-byte UTF-8
    // sequence is encoded in every set.
    return byte < 0x20 || byte > 0x7E;
}

bool in_query_set(unsigned char byte) {
    return is_c0_control_or_non_ascii(byte) || byte == ' ' || byte == '"' || byte == '#' || byte == '<' ||
           byte == '>';
}

bool in_path_set(unsigned char byte) {
    return in_query_set(byte) || byte == '?' || byte == '^' || byte == '`' || byte == '{' || byte == '}';
}

bool in_userinfo_set(unsigned char byte) {
    return in_path_set(byte) || byte == '/' || byte == ':' || byte == ';' || byte == '=' || byte == '@' ||
           byte == '[' || byte == '\\' || byte == ']' || byte == '|';
}

// Length of the well-formed UTF-8 sequence at the start of input, or the length of its maximal ill-formed
// subpart as a negative number.
int utf8_sequence_length(std::string_view input) {
    // The only caller loops while input is non-empty, so input[0] exists.
    const auto lead = static_cast<unsigned char>(input[0]);
    if (lead < 0x80) {
        return 1;
    }
    int length = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    // Leads 0xC0, 0xC1, 0xF5 and above, and bare continuation bytes, all fall to the else branch
    // and give -1, one replacement for that single byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Only the second byte gets a narrowed range: after E0 it starts at A0, and after ED it
        // ends at 9F. Example: E0 80 fails at i = 1 and returns -1, so only the lead is replaced
        // and 80 is handled next on its own.
        lower = lead == 0xE0 ? 0xA0 : 0x80;
        upper = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        lower = lead == 0xF0 ? 0x90 : 0x80;
        upper = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        // A sequence cut off by the end of input counts as one ill-formed subpart of the bytes
        // seen: E2 82 at the end gives -2 and a single U+FFFD.
        if (static_cast<std::size_t>(i) >= input.size()) {
            return -i;
        }
        const auto byte = static_cast<unsigned char>(input[static_cast<std::size_t>(i)]);
        if (byte < lower || byte > upper) {
            return -i;
        }
        lower = 0x80;
        upper = 0xBF;
    }
    return length;
}

} // namespace

std::optional<int> hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return std::nullopt;
}

bool in_percent_encode_set(unsigned char byte, PercentEncodeSet set) {
    switch (set) {
    case PercentEncodeSet::c0_control:
        return is_c0_control_or_non_ascii(byte);
    case PercentEncodeSet::fragment:
        return is_c0_control_or_non_ascii(byte) || byte == ' ' || byte == '"' || byte == '<' || byte == '>' ||
               byte == '`';
    case PercentEncodeSet::query:
        return in_query_set(byte);
    case PercentEncodeSet::special_query:
        return in_query_set(byte) || byte == '\'';
    case PercentEncodeSet::path:
        return in_path_set(byte);
    case PercentEncodeSet::userinfo:
        return in_userinfo_set(byte);
    }
    return true;
}

void append_percent_encoded(std::string& out, std::string_view utf8, PercentEncodeSet set) {
    static constexpr char hex_digits[] = "0123456789ABCDEF";
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (in_percent_encode_set(byte, set)) {
            out += '%';
            // High nibble, then low nibble: a space (0x20) becomes %20, and byte 0xC3 becomes %C3.
            out += hex_digits[byte >> 4];
            out += hex_digits[byte & 0x0F];
        } else {
            out += c;
        }
    }
}

std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        // The test needs both digits to exist. For "%4" at the end, or for "%zz", the '%' is
        // copied literally and scanning goes on at the next byte.
        if (input[i] == '%' && i + 2 < input.size()) {
            const auto high = hex_value(input[i + 1]);
            const auto low = hex_value(input[i + 2]);
            if (high && low) {
                // Example: "%41" gives 4 * 16 + 1 = 65, 'A', and i then skips both digits. The
                // byte can be anything, including NUL or part of ill-formed UTF-8.
                out += static_cast<char>(*high * 16 + *low);
                i += 2;
                continue;
            }
        }
        out += input[i];
    }
    return out;
}

std::string replace_invalid_utf8(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    while (!input.empty()) {
        const int length = utf8_sequence_length(input);
        if (length > 0) {
            out.append(input.substr(0, static_cast<std::size_t>(length)));
            input.remove_prefix(static_cast<std::size_t>(length));
        } else {
            // The UTF-8 form of U+FFFD. Exactly -length bytes are consumed, so each maximal
            // ill-formed subpart yields one replacement.
            out += "\xEF\xBF\xBD";
            input.remove_prefix(static_cast<std::size_t>(-length));
        }
    }
    return out;
}

} // namespace webshell
