#include "computer/agent_output_lines.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace kestmor {
namespace {

std::string_view without_carriage_return(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

} // namespace

std::expected<std::string_view, OutputEnd> AgentOutputLines::next() {
    for (;;) {
        if (m_begin < m_end) {
            const char* start = m_buffer.data() + m_begin;
            const auto* line_feed = static_cast<const char*>(std::memchr(start, '\n', m_end - m_begin));
            if (line_feed != nullptr) {
                const std::string_view piece(start, std::size_t(line_feed - start));
                m_begin += piece.size() + 1;
                // A line that lies whole in the buffer is handed out from there, without a copy.
                if (m_partial.empty()) {
                    return without_carriage_return(piece);
                }
                m_partial += piece;
                m_line.swap(m_partial);
                m_partial.clear();
                return without_carriage_return(m_line);
            }
            m_partial.append(start, m_end - m_begin);
            m_begin = m_end = 0;
        }
        if (m_end_of_file) {
            if (m_partial.empty()) {
                return std::unexpected(OutputEnd::end_of_file);
            }
            m_line.swap(m_partial);
            m_partial.clear();
            return m_line;
        }
        const ssize_t read = ::read(m_output, m_buffer.data(), m_buffer.size());
        if (read < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(OutputEnd::read_failed);
        }
        if (read == 0) {
            m_end_of_file = true;
        }
        m_begin = 0;
        m_end = std::size_t(read);
    }
}

} // namespace kestmor
