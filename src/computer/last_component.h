#pragma once

#include <filesystem>
#include <optional>

namespace kestmor {

// The path's last component, or none for the root and a path that ends in "..". Trailing separators and
// "." components do not count, so "/a/b/" and "/a/b/." end in "b".
std::optional<std::filesystem::path> last_component(const std::filesystem::path& path);

} // namespace kestmor
