#pragma once

#include <string>
#include <vector>

namespace kestmor {

// Removes empty entries and every entry equal, byte for byte, to an earlier one; the first occurrence keeps
// its place.
void dedupe_path_entries(std::vector<std::string>& entries);

} // namespace kestmor
