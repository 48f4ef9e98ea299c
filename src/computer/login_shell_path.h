#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <vector>

namespace kestmor {

// How long the login shell may take to print its PATH before it is killed and contributes nothing.
inline constexpr std::chrono::seconds login_shell_time_limit{4};

// The user's login shell: SHELL when it is set to a non-empty UTF-8 text, else the shell of the user's entry
// in the password database, else "/bin/zsh".
std::string login_shell_program();

// The absolute entries of the PATH that the user's interactive login shell sets up, from the last line
// that it prints for `printf '%s' "$PATH"`; nothing when the shell cannot be started, fails, prints no
// UTF-8 or takes longer than the time limit, nor when `stop` is asked for first. Blocks for up to the time
// limit: never call it on the UI thread.
std::vector<std::string> login_shell_path(std::stop_token stop = {});

} // namespace kestmor
