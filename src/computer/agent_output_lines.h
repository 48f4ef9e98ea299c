#pragma once

#include "webshell/linux/child_output.h"

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kestmor {

// The longest line an agent may write, line feed and a carriage return before it not counted: as long as
// the longest message the page may send it. A longer line would have to be held whole in memory first.
inline constexpr std::size_t max_output_line_bytes = 40'000'000;

// Why there is no next line: how the output ended, or none when a line passed `max_output_line_bytes`.
struct NoLine {
    std::optional<webshell::OutputEnd> output_end;
};

// Splits an agent's standard output into lines of up to `max_output_line_bytes`, read through a buffer of
// 8192 bytes. A line is what comes before the next line feed, without it and without a carriage return
// right before it; bytes after the last line feed at the end of the output form a final line. A longer line
// ends the lines as soon as it has passed the limit, before it is read whole.
class AgentOutputLines {
public:
    explicit AgentOutputLines(webshell::ChildOutput& output) : m_output(output) {}
    AgentOutputLines(const AgentOutputLines&) = delete;
    AgentOutputLines& operator=(const AgentOutputLines&) = delete;

    // The next line, valid until the next call; or why there is none.
    std::expected<std::string_view, NoLine> next();

private:
    static constexpr std::size_t buffer_bytes = 8192;

    webshell::ChildOutput& m_output;
    std::array<char, buffer_bytes> m_buffer{};
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    // The start of a line that runs past the buffer, and the last such line handed out.
    std::string m_partial;
    std::string m_line;
    // Why the output ended, once it has; a final line may still be handed out then.
    std::optional<webshell::OutputEnd> m_ended;
};

} // namespace kestmor
