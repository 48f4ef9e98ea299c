#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kestmor {

// The picture type of a path by the extension of its last component alone (the text after the last dot,
// compared without regard to ASCII case): png, jpg, jpeg, gif and webp have one, any other extension and a
// name without one (such as ".png") have none. The file's content is never looked at.
std::optional<std::string_view> image_mime(const std::filesystem::path& path);

} // namespace kestmor
