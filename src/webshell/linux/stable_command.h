#pragma once

#include <filesystem>

namespace webshell {

// What desktop entries (start at login, the link handler) name to start this program. An installed program
// runs from a version's folder, which the next update removes: the entries name the install's own command
// instead, `<prefix>/bin/<executable's name>`, which goes through `current` to whichever version starts, or
// `current`'s executable itself where the install has no such command. A program that was not installed
// (a build tree, a copy) is named as it is.
std::filesystem::path stable_command_of(const std::filesystem::path& executable);

// Whether `program` is an executable inside a version's folder of the install that `executable` belongs to:
// a path that an entry must not keep, since that version goes with the next update.
bool names_version_folder(const std::filesystem::path& program, const std::filesystem::path& executable);

} // namespace webshell
