/*
 * Removes empty and repeated entries in place, in one pass that keeps the order of the entries
 * that stay.
 */
#include "computer/dedupe_path_entries.h"

#include <algorithm>
#include <unordered_set>

namespace kestmor {

void dedupe_path_entries(std::vector<std::string>& entries) {
    std::unordered_set<std::string> seen;
    // A set insert that fails marks a repeat, so {"a","","a","b"} becomes {"a","b"}.
    const auto dropped = std::ranges::remove_if(
        entries, [&](const std::string& entry) { return entry.empty() || !seen.insert(entry).second; });
    entries.erase(dropped.begin(), dropped.end());
}

} // namespace kestmor
