#pragma once

#include <string>
#include <vector>

namespace kestmor {

// Whether the program was asked to start with its main window invisible: some argument (the program path
// included) is exactly "--hidden". Case and spelling matter; "--hidden=1" or "-hidden" do not count.
bool has_hidden_flag(const std::vector<std::string>& args);

} // namespace kestmor
