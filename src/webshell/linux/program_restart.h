#pragma once

#include <string>
#include <vector>

namespace webshell {

// Replaces this process with the current installed version, started with `args`. Returns only when that
// cannot be done, with the reason as a display text.
std::string restart_program(const std::vector<std::string>& args);

} // namespace webshell
