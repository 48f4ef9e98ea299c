#pragma once

#include "webshell/core/semantic_version.h"

namespace kestmor {

// The program's version is read with the shell's parser, which the updater also orders releases by.
using webshell::parse_semantic_version;
using webshell::SemanticVersion;

} // namespace kestmor
