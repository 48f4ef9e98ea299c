#pragma once

#include <string>
#include <vector>

namespace kestmor {

// Whether the command line (the program path first) asks only for the program's version: exactly one
// argument, `--version`.
bool is_version_request(const std::vector<std::string>& args);

} // namespace kestmor
