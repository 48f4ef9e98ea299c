#pragma once

#include <string>
#include <vector>

namespace webshell {

// Replaces this process with the installed program that `current` names, given `args` (the program path
// first). Every descriptor but the standard three is closed on the way, so that nothing of this process,
// the single-instance guard above all, outlives it. Returns only when that cannot be done, with a text for
// the user.
std::string restart_program(const std::vector<std::string>& args);

} // namespace webshell
