#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace webshell {

// The local file paths of a text/uri-list (one URI a line, lines beginning with "#" are comments), in order:
// file URIs on this machine (no host or "localhost"), percent-decoded byte for byte. Any other URI, and a
// file URI whose path is not absolute or holds a NUL byte, is skipped.
std::vector<std::filesystem::path> file_paths_of_uri_list(std::string_view uri_list);

} // namespace webshell
