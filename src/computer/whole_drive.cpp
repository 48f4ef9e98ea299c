#include "computer/whole_drive.h"

namespace kestmor {
namespace {

// The components as a path's own reading counts them: the root, then each name; empty names (repeated or
// trailing separators) and "." after the start add nothing.
int component_count(const std::filesystem::path& path) {
    int count = 0;
    for (const auto& element : path) {
        const bool adds_nothing = element.empty() || (count > 0 && element == ".");
        if (!adds_nothing) {
            ++count;
        }
    }
    return count;
}

} // namespace

bool is_whole_drive(const std::filesystem::path& path) {
    return component_count(path) < 2;
}

} // namespace kestmor
