#pragma once

#include <concepts>
#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace webshell {

// The deepest level of a value that parse_json reads, the whole text's value being at level 1 and each
// element or member one level below its container (1023 arrays around a number, 1024 around an empty
// one); a deeper text is refused before any value is built, so that no page or agent can exhaust the stack
// of whoever walks the value later.
inline constexpr std::size_t json_max_depth = 1024;

// How many bytes past the end of a text the reader may read (it never uses what they hold). A std::string
// with this much spare capacity (reserve it) is read where it lies; any other text is copied once first.
inline constexpr std::size_t json_read_padding = 64;

// Reads one JSON text (white space around it and one leading byte order mark allowed) into a value whose
// objects keep their members in ascending byte order of the keys, a repeated key keeping its last value.
// Accepts and refuses what the library's own reader does, with the same kinds of numbers: unsigned for a
// non-negative integer that fits in 64 bits, signed for a negative one, floating-point otherwise (an
// integer beyond 64 bits included). The differences: it refuses nesting deeper than json_max_depth, and a
// NUL byte after the value (where the library's reader stops as if the text had ended); "-0" is an
// unsigned 0 where the library's reader makes it a signed one (the same value, the same text written).
// Fails with a short reason on anything that is not one well-formed JSON text in UTF-8. Much faster than
// the library's own reader on large texts; the parser's buffers are freed before it returns.
std::expected<nlohmann::json, std::string> parse_json(std::string_view text);

namespace json_text_detail {
std::expected<nlohmann::json, std::string> parse_json(std::string_view text, std::size_t readable_past_end);
} // namespace json_text_detail

// The same for a text held in a std::string, read without a copy when it has json_read_padding bytes of
// spare capacity. (A template, so that a string literal still picks the overload above.)
template <std::same_as<std::string> Text>
std::expected<nlohmann::json, std::string> parse_json(const Text& text) {
    return json_text_detail::parse_json(text, text.capacity() - text.size());
}

// Appends the compact JSON text of `value` (no white space, keys in the value's order, strings escaped as
// the library's own writer escapes them) to `out`; for any value the same bytes as the library's dump(),
// written many times faster on long strings. Like dump(), throws nlohmann::json::type_error (316) when a
// string in the value is not UTF-8, and then leaves `out` as it was.
void append_compact_json(const nlohmann::json& value, std::string& out);

} // namespace webshell
