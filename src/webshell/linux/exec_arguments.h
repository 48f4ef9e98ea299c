#pragma once

#include <span>
#include <string>
#include <vector>

namespace webshell {

// The form exec and spawn take a list of strings in (argument vector, environment): a pointer to each
// string, then a null. The pointers point into `strings`, which must outlive the answer and stay unchanged.
std::vector<char*> exec_arguments(std::span<const std::string> strings);

} // namespace webshell
