#pragma once

#include <stop_token>
#include <string>
#include <vector>

namespace webshell {

// Registers this installed program (its stable command, see stable_command_of, with the install's icon) as
// the handler of links of `schemes` with the user's desktop (see register_scheme_handler); an entry of ours
// that names a version's folder or a program that is gone is rewritten to name the stable command. A program
// that runs from outside an install (a build tree) registers nothing and says so on standard error. When it
// wrote a desktop entry and the desktop database tool is installed, refreshes that folder's cache. Blocks
// while it writes and waits for the tool (at most a few seconds, and no longer once `ending` is requested:
// the tool is then stopped), so it runs on a thread of its own. A failure is reported on standard error; the
// program runs on without the registration.
void register_this_program_as_scheme_handler(const std::string& identifier, const std::string& name,
                                             const std::vector<std::string>& schemes, std::stop_token ending);

} // namespace webshell
