#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

// This process's command line, the program path first, each argument as the bytes it was given.
std::vector<std::string> process_arguments();

// This process's working directory; empty when it cannot be read.
std::string current_directory();

// The user's home directory: $HOME when it is set and not empty, else the password database's entry; none
// when neither gives one.
std::optional<std::filesystem::path> home_directory();

// The executables that this user's running processes run, each as the kernel names it (a path with no
// links in it; " (deleted)" after it when the file was removed). Processes that end or cannot be read
// while the list is made are left out.
std::vector<std::filesystem::path> running_executables_of_this_user();

// The per-user data directory joined with the application identifier: $XDG_DATA_HOME/<identifier> when
// XDG_DATA_HOME is an absolute path, else $HOME/.local/share/<identifier>; none without a home directory.
std::optional<std::filesystem::path> application_data_directory(std::string_view identifier);

} // namespace webshell
