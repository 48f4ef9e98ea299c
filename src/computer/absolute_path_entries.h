#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestmor {

// Appends to `entries`, in order, the pieces of a PATH-like text split at ":" that are not empty and begin
// with "/"; relative pieces are dropped.
void absolute_path_entries(std::string_view text, std::vector<std::string>& entries);

} // namespace kestmor
