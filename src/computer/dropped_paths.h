#pragma once

#include "computer/dropped_item.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace kestmor {

// The most paths one drop or pick keeps and describes.
inline constexpr std::size_t max_dropped_paths = 40;

// The paths of the latest drop or pick, kept for the whole process: the page may read or add only these.
// Replaces the stored paths with the first 40 of `paths` (also those whose metadata cannot be read), then
// describes them, leaving out those without metadata. The lock is not held while the items are made, but a
// request that comes meanwhile already finds the new paths.
std::vector<DroppedItem> remember_dropped(std::vector<std::filesystem::path> paths);

// The stored path whose display form is `text` byte for byte (the first, should two share one), as it was
// stored: a name that is not valid UTF-8 is still reached through its own bytes.
std::optional<std::filesystem::path> find_dropped(std::string_view text);

} // namespace kestmor
