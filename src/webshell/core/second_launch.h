#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

// A later launch of the program while it already runs: its command line (the program path first, each
// argument as the bytes it was given, valid UTF-8 or not) and its working directory.
struct SecondLaunch {
    std::vector<std::string> args;
    std::string cwd;

    bool operator==(const SecondLaunch&) const = default;
};

// The message in which a later launch hands itself over to the running instance: a magic text, then each
// field as a 32-bit little-endian length and its bytes. Arguments are bytes, so no text encoding is imposed.
std::string encode_second_launch(const SecondLaunch& launch);

// None for anything that is not one complete message (wrong magic, a length past the end, trailing bytes,
// more than the limits allow).
std::optional<SecondLaunch> decode_second_launch(std::string_view message);

// The largest message the running instance accepts; a larger one is dropped unread.
inline constexpr std::size_t max_second_launch_message = 1024 * 1024;

} // namespace webshell
