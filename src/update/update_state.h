#pragma once

#include "webshell/core/synchronized.h"

#include <optional>
#include <string>

namespace kestmor {

// The version of the release that the last successful check found; none until a check finds one, and never
// cleared after that. Process-wide, because the update checks and the install task of one run share it.
extern webshell::Synchronized<std::optional<std::string>> PENDING_VERSION;

// Whether an install task is working; at most one does at a time.
extern webshell::Synchronized<bool> INSTALLING;

// A copy of PENDING_VERSION, taken under its lock.
std::optional<std::string> read_pending_version();

// The value of INSTALLING, read under its lock.
bool read_installing();

} // namespace kestmor
