#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

namespace webshell {

// A new version's program must at least start: its libraries load and it knows its own version.
inline constexpr std::chrono::seconds program_check_limit{20};

// What `<program> --version` prints: the product's name and the version, one line.
std::string version_line(std::string_view product_name, std::string_view version);

// Runs `program --version` without a display (its display variables removed) and answers success when it
// ends with status 0 within `limit` and its first line of output names `version` exactly (the line's last
// word). A program that cannot be run, fails, names another version or takes too long is refused with a
// text that says which; the stop (the program is ending) ends the wait and stops the program.
std::expected<void, std::string> check_program_version(const std::filesystem::path& program,
                                                       std::string_view version,
                                                       std::chrono::steady_clock::duration limit,
                                                       std::stop_token ending = {});

} // namespace webshell
