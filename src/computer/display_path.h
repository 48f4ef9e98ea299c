#pragma once

#include <filesystem>
#include <string>

namespace kestmor {

// The text form in which a path is stored and shown: its bytes read as UTF-8 with each ill-formed sequence
// replaced by U+FFFD, and a leading extended-length prefix (backslash, backslash, question mark, backslash)
// removed. Nothing else changes.
std::string display_path(const std::filesystem::path& path);

} // namespace kestmor
