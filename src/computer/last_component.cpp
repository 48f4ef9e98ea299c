/*
 * Walks every component, keeping the last that is neither empty nor ".", then refuses none found,
 * "..", or the root.
 */
#include "computer/last_component.h"

namespace kestmor {

std::optional<std::filesystem::path> last_component(const std::filesystem::path& path) {
    std::optional<std::filesystem::path> last;
    for (const auto& component : path) {
        if (!component.empty() && component != ".") {
            last = component;
        }
    }
    // For "/" the only component kept is "/", equal to root_directory().
    if (!last || *last == ".." || *last == path.root_directory()) {
        return std::nullopt;
    }
    return last;
}

} // namespace kestmor
