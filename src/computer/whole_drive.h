#pragma once

#include <filesystem>

namespace kestmor {

// Whether a path names a whole drive rather than a project folder: the root directory, or any path of fewer
// than two components counting the root (so a single relative name too). A top-level folder such as /home
// and a mounted volume below it are project folders.
bool is_whole_drive(const std::filesystem::path& path);

} // namespace kestmor
