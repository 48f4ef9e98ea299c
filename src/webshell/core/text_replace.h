#pragma once

#include <string>
#include <string_view>

namespace webshell {

// Replaces every occurrence of `from` (not empty) in `text`, left to right; replaced text is not searched
// again.
void replace_all(std::string& text, std::string_view from, std::string_view to);

} // namespace webshell
