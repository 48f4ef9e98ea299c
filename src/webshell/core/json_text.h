#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace webshell {

// Reads one JSON text (white space around it allowed) into a value whose objects keep their members in
// ascending byte order of the keys, a repeated key keeping its last value. Fails with a short reason on
// anything that is not one well-formed JSON text in UTF-8, and on nesting deeper than the parser allows,
// so that no page or agent can exhaust the stack. Much faster than the library's own reader on large texts.
std::expected<nlohmann::json, std::string> parse_json(std::string_view text);

// Appends the compact JSON text of `value` (no white space, keys in the value's order, strings escaped as
// the library's own writer escapes them) to `out`; for any value the same bytes as the library's dump(),
// written many times faster on long strings.
void append_compact_json(const nlohmann::json& value, std::string& out);

} // namespace webshell
