#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestmor {

// The byte form of the saved folder list: a pretty-printed object with two-space indentation whose one key
// `folders` holds the entries in list order, strings escaped as JSON does (quotation mark, backslash and
// control characters) with everything outside ASCII written as UTF-8, and no line feed at the end.
std::string folders_file_text(const std::vector<std::string>& folders);

// The entries of a folder file as read: any JSON object (whitespace around it allowed) whose key `folders`
// holds an array of strings; other keys are ignored. None for anything else, including a second `folders`
// key and text that is not well-formed UTF-8.
std::optional<std::vector<std::string>> parse_folders_file(std::string_view text);

} // namespace kestmor
