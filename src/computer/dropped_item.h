#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kestmor {

// One dropped or picked path as the Computer page receives it.
struct DroppedItem {
    // The path's display form, in which the page names it back.
    std::string path;
    // Its last component as text; the whole `path` when it has none (the root, a path ending in "..").
    std::string name;
    // A folder, following symbolic links.
    bool dir = false;
    // The length that the file system reports, following symbolic links (folders have one too).
    std::uint64_t size = 0;
    // A regular file, following symbolic links, whose name gives a picture type.
    bool image = false;

    bool operator==(const DroppedItem&) const = default;
};

// The item for a path; none when its metadata cannot be read (missing, a broken link, no permission).
std::optional<DroppedItem> describe_dropped_path(const std::filesystem::path& path);

// The items as the page takes them: an array of objects with the keys path, name, dir, size and image in
// this order.
nlohmann::ordered_json dropped_items_value(const std::vector<DroppedItem>& items);

// The same array as compact JSON text, without any space or line break; "[]" for none.
std::string dropped_items_json(const std::vector<DroppedItem>& items);

} // namespace kestmor
