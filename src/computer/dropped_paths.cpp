/*
 * Keeps the paths of the latest drop or pick in one process-wide locked vector. remember_dropped
 * writes it and find_dropped searches it.
 */
#include "computer/dropped_paths.h"

#include "computer/display_path.h"
#include "webshell/core/synchronized.h"

namespace kestmor {
namespace {

using DroppedPaths = webshell::Synchronized<std::vector<std::filesystem::path>>;

DroppedPaths& dropped_paths() {
    static DroppedPaths paths;
    return paths;
}

} // namespace

std::vector<DroppedItem> remember_dropped(std::vector<std::filesystem::path> paths) {
    // Paths beyond the 40th are cut before they are stored, so a later lookup can never reach
    // them.
    if (paths.size() > max_dropped_paths) {
        paths.resize(max_dropped_paths);
    }
    *dropped_paths().lock() = paths;
    std::vector<DroppedItem> items;
    for (const auto& path : paths) {
        if (auto item = describe_dropped_path(path)) {
            items.push_back(std::move(*item));
        }
    }
    return items;
}

std::optional<std::filesystem::path> find_dropped(std::string_view text) {
    const auto stored = dropped_paths().lock();
    for (const auto& path : *stored) {
        // Each stored path is converted again on every lookup, which costs at most 40 conversions
        // under the lock.
        if (display_path(path) == text) {
            return path;
        }
    }
    return std::nullopt;
}

} // namespace kestmor
