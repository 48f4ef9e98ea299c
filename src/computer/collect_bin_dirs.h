#pragma once

#include <filesystem>
#include <vector>

namespace kestmor {

// For every entry of the folder that can be read, whatever its type, the entry's path joined with "bin", in
// the order of the listing. Nothing when the folder cannot be listed.
std::vector<std::filesystem::path> collect_bin_dirs(const std::filesystem::path& folder);

} // namespace kestmor
