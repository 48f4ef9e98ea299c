/*
 * Describes a dropped path from a single stat call, and turns the descriptions into the JSON array
 * the page receives, either as a value or as compact text.
 */
#include "computer/dropped_item.h"

#include "computer/display_path.h"
#include "computer/image_mime.h"
#include "computer/last_component.h"
#include "webshell/core/percent_encoding.h"

#include <sys/stat.h>

namespace kestmor {

std::optional<DroppedItem> describe_dropped_path(const std::filesystem::path& path) {
    struct stat metadata {};
    if (::stat(path.c_str(), &metadata) != 0) {
        return std::nullopt;
    }
    DroppedItem item;
    item.path = display_path(path);
    const auto name = last_component(path);
    // Only ill-formed UTF-8 is replaced in the name; a root path such as "/" takes its display
    // path as its name.
    item.name = name ? webshell::replace_invalid_utf8(name->native()) : item.path;
    item.dir = S_ISDIR(metadata.st_mode);
    item.size = std::uint64_t(metadata.st_size);
    // Both tests must hold: a folder whose name looks like a picture still gets image false.
    item.image = S_ISREG(metadata.st_mode) && image_mime(path).has_value();
    return item;
}

nlohmann::ordered_json dropped_items_value(const std::vector<DroppedItem>& items) {
    auto array = nlohmann::ordered_json::array();
    for (const auto& item : items) {
        nlohmann::ordered_json object;
        object["path"] = item.path;
        object["name"] = item.name;
        object["dir"] = item.dir;
        object["size"] = item.size;
        object["image"] = item.image;
        array.push_back(std::move(object));
    }
    return array;
}

std::string dropped_items_json(const std::vector<DroppedItem>& items) {
    return dropped_items_value(items).dump();
}

} // namespace kestmor
