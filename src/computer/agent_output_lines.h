#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace kestmor {

// Why the lines of an agent's output ended.
enum class OutputEnd { end_of_file, read_failed };

// Splits an agent's standard output into lines of any length, read through a buffer of 8192 bytes. A line
// is what comes before the next line feed, without it and without a carriage return right before it; bytes
// after the last line feed at end of file form a final line. Interrupted reads are repeated.
class AgentOutputLines {
public:
    explicit AgentOutputLines(int output) : m_output(output) {}
    AgentOutputLines(const AgentOutputLines&) = delete;
    AgentOutputLines& operator=(const AgentOutputLines&) = delete;

    // The next line, valid until the next call; or why there is none.
    std::expected<std::string_view, OutputEnd> next();

private:
    static constexpr std::size_t buffer_bytes = 8192;

    int m_output;
    std::array<char, buffer_bytes> m_buffer{};
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    // The start of a line that runs past the buffer, and the last such line handed out.
    std::string m_partial;
    std::string m_line;
    bool m_end_of_file = false;
};

} // namespace kestmor
