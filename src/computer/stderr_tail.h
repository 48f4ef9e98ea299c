#pragma once

#include "computer/agent_relay.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestmor {

// The tail keeps at most this many bytes of an agent's standard error.
inline constexpr std::size_t stderr_tail_bytes = 4000;
// The exit event carries at most this many characters of the tail.
inline constexpr std::size_t exit_stderr_characters = 1500;

// Appends one chunk of standard error, each ill-formed UTF-8 sequence becoming U+FFFD, and drops the
// front of the tail beyond its last 4000 bytes, up to the next character boundary.
void append_to_tail(StderrTail& tail, std::string_view chunk);

// The last 1500 characters of the tail. With a deadline, first waits until then for the standard-error
// reader to have read everything.
std::string
tail_for_exit(StderrTail& tail,
              std::optional<std::chrono::steady_clock::time_point> reader_deadline = std::nullopt);

} // namespace kestmor
