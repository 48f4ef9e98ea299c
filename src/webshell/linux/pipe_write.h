#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string_view>

namespace webshell {

// Writes the pieces, in order, as far as the pipe takes them in one write (of at most the first eight
// pieces), and answers how many bytes went out or the system's error number. A pipe whose reader has gone
// answers EPIPE: the process never gets SIGPIPE for it, whatever its signal disposition, so one agent that
// closes its input cannot end the program. A write interrupted by a signal is repeated; a non-blocking pipe
// that is full answers EAGAIN.
std::expected<std::size_t, int> write_to_pipe(int fd, std::span<const std::string_view> pieces);

} // namespace webshell
