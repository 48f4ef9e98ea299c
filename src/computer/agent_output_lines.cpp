#include "computer/agent_output_lines.h"

#include <cstring>

namespace kestmor {
namespace {

std::string_view without_carriage_return(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

std::expected<std::string_view, NoLine> within_limit(std::string_view line) {
    if (line.size() > max_output_line_bytes) {
        return std::unexpected(NoLine{});
    }
    return line;
}

} // namespace

std::expected<std::string_view, NoLine> AgentOutputLines::next() {
    for (;;) {
        if (m_begin < m_end) {
            const char* start = m_buffer.data() + m_begin;
            const auto* line_feed = static_cast<const char*>(std::memchr(start, '\n', m_end - m_begin));
            if (line_feed != nullptr) {
                const std::string_view piece(start, std::size_t(line_feed - start));
                m_begin += piece.size() + 1;
                // A line that lies whole in the buffer is handed out from there, without a copy.
                if (m_partial.empty()) {
                    return within_limit(without_carriage_return(piece));
                }
                m_partial += piece;
                m_line.swap(m_partial);
                m_partial.clear();
                return within_limit(without_carriage_return(m_line));
            }
            m_partial.append(start, m_end - m_begin);
            m_begin = m_end = 0;
            // One byte more than the limit may still be the carriage return before the line feed.
            if (m_partial.size() > max_output_line_bytes + 1) {
                return std::unexpected(NoLine{});
            }
        }
        if (m_ended) {
            // A failed read ends the output where it is; any other end hands out the unfinished line.
            if (m_partial.empty() || *m_ended == webshell::OutputEnd::read_failed) {
                return std::unexpected(NoLine{*m_ended});
            }
            m_line.swap(m_partial);
            m_partial.clear();
            return within_limit(m_line);
        }
        const auto read = m_output.read(m_buffer);
        if (!read) {
            m_ended = read.error();
            continue;
        }
        m_begin = 0;
        m_end = *read;
    }
}

} // namespace kestmor
