#pragma once

#include "webshell/core/command_grants.h"
#include "webshell/core/invoke.h"

#include <functional>
#include <string>
#include <string_view>

namespace webshell {

// The shell's own command that starts moving the calling window with the pointer, for the drag bar of an
// undecorated window. Pages reach it only where the grants allow it.
inline constexpr std::string_view start_dragging_command = "shell_start_dragging";

// The rejection of a granted command that neither the shell nor the program knows.
std::string unknown_command_error(std::string_view command);

// Carries out one call that a page made: checks it against the grants with the URL that the calling
// window shows at this moment (no grants at all refuses every call), runs the shell's own commands, and
// hands the rest to the program's handler, which answers whether it knew the command. Every call is
// answered exactly once. Runs on the main thread.
void carry_out_page_call(Invocation call, const CommandGrants* grants,
                         const std::function<bool(Invocation&)>& program_handler);

} // namespace webshell
