#pragma once

#include "webshell/core/services/updater.h"

#include <chrono>
#include <expected>
#include <string>
#include <vector>

namespace webshell {

// The restart into the installed program that `current` names, given `args` (the program path first). The
// install is found now, so that a program that cannot restart says so while it still runs; the step then
// replaces this process, once the application is gone: it collects the children that ended with it (for a
// bounded time, so that none stays a zombie of the new program) and closes every descriptor but the
// standard three on the way, so that nothing of this process, the single-instance guard above all,
// outlives it. The step answers only when the new program cannot be started, with a text.
std::expected<ProgramRestart, std::string> prepare_program_restart(const std::vector<std::string>& args);

// Collects this process's ended children until none is left or `bound` has passed.
void collect_ended_children(std::chrono::steady_clock::duration bound);

} // namespace webshell
