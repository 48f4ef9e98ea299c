/*
 * Keeps the absolute entries of a colon-separated search path, in their order.
 */
#include "computer/absolute_path_entries.h"

#include <ranges>

namespace kestmor {

void absolute_path_entries(std::string_view text, std::vector<std::string>& entries) {
    for (const auto piece : std::views::split(text, ':')) {
        const std::string_view entry(piece.begin(), piece.end());
        // Empty pieces, as from "::" or a colon at either end, fail this test too.
        if (entry.starts_with('/')) {
            entries.emplace_back(entry);
        }
    }
}

} // namespace kestmor
