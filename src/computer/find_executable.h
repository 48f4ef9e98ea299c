#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kestmor {

// The first absolute piece of the ":"-separated search path that, joined with `name`, names a regular file
// after following symbolic links: an absolute path, so that the file whose version is checked is the file
// that is run, from any working folder. Relative pieces (".", "node_modules/.bin") are passed over.
// Whether the file may be executed is left to the caller's attempt to run it.
std::optional<std::filesystem::path> find_executable(std::string_view name, std::string_view search_path);

} // namespace kestmor
