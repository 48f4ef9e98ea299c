#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kestmor {

// Runs a program to its end for what it writes on standard output: standard input from the null device,
// standard error discarded, this process's environment and working directory; the exit status is not looked
// at. None, with a line on standard error, when the program cannot be started, its output cannot be read,
// or it has not ended within `limit` of its start: then it is killed with its process group. A stop asked
// for through `stop` kills it the same way at once (none, too), and one asked for before keeps it from
// starting. The waits run in the caller's thread, which must not be the UI thread.
std::optional<std::string> run_for_output(const std::filesystem::path& program,
                                          const std::vector<std::string>& arguments,
                                          std::chrono::milliseconds limit, std::stop_token stop = {});

} // namespace kestmor
