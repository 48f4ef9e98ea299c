#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace webshell {

// The byte sets of the URL standard that decide which bytes of a component are written as %XX. Each set
// includes the ones above it; every byte of a multi-byte UTF-8 sequence is in every set.
enum class PercentEncodeSet {
    c0_control,    // C0 controls, DEL and non-ASCII
    fragment,      // + space " < > `
    query,         // C0 control + space " # < >
    special_query, // query + '
    path,          // query + ? ^ ` { }
    userinfo,      // path + / : ; = @ [ \ ] |
};

bool in_percent_encode_set(unsigned char byte, PercentEncodeSet set);

// Appends the UTF-8 text to out, writing every byte of the set as %XX with upper-case hex digits.
void append_percent_encoded(std::string& out, std::string_view utf8, PercentEncodeSet set);

// The value of one ASCII hex digit, in either case; none for any other character.
std::optional<int> hex_value(char c);

// Turns every %XX with two hex digits into its byte; any other "%" stays as it is.
std::string percent_decode(std::string_view input);

// The text with every byte sequence that is not well-formed UTF-8 replaced by U+FFFD, one replacement per
// maximal ill-formed subpart, as a UTF-8 decoder does.
std::string replace_invalid_utf8(std::string_view input);

} // namespace webshell
