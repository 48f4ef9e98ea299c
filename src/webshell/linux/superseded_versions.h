#pragma once

#include "webshell/linux/install_layout.h"

namespace webshell {

// Once a version runs that `current` names, the versions it replaced are no longer needed: removes every
// folder in `versions/` but that one and those that a running process of this user executes from, and
// what an interrupted install left in the install folder. Does nothing while the running version is not
// the one `current` names (the new one has not started yet, or an old one was started by hand), or while
// another instance holds the install lock. Failures go to standard error.
void remove_superseded_versions(const InstallLayout& layout);

// The same for this process's own install; a program that was not installed has nothing to remove.
void remove_superseded_versions_of_running_program();

} // namespace webshell
