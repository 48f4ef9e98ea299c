#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace webshell {

// Texts are UTF-8, and a "character" is one Unicode scalar value: not a byte, not a UTF-16 unit, not a
// grapheme. Every count and cut of characters goes through these helpers. Ill-formed UTF-8 never makes them
// fail: each maximal ill-formed subpart counts as one character, as a decoder would replace it with U+FFFD.

// The number of characters in `text`.
std::size_t count_characters(std::string_view text);

// The first `limit` characters of `text` (all of it when it is shorter); never ends inside a character.
std::string_view first_characters(std::string_view text, std::size_t limit);

// Cuts `text` in place to its first `limit` characters.
void keep_first_characters(std::string& text, std::size_t limit);

// The last `limit` characters of `text` (all of it when it is shorter); never begins inside a character.
std::string_view last_characters(std::string_view text, std::size_t limit);

// Whether `text` is empty or holds only characters of the Unicode White_Space property.
bool is_blank(std::string_view text);

} // namespace webshell
