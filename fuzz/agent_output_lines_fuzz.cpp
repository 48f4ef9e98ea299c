// An agent's standard output, arriving in pieces of any size: the lines read are exactly the text's lines
// (split at line feeds, a carriage return before one dropped, a last line without one kept), whatever the
// pieces, and each line goes through the checks the relay makes before it reads an event.
//
// The input's first byte seeds the piece sizes; the rest is the output. The pieces travel as the messages
// of a sequenced-packet socket, so that every read returns exactly one piece, as a pipe may.
#include "computer/agent_output_lines.h"
#include "fuzz_check.h"
#include "webshell/core/json_text.h"
#include "webshell/core/percent_encoding.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The lines of the whole text, as the relay must see them.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.emplace_back(line);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

// Piece sizes from 1 to the reader's whole buffer and a little past it, drawn from a small generator.
std::vector<std::size_t> pieces_of(std::size_t total, std::uint8_t seed) {
    std::vector<std::size_t> pieces;
    std::uint32_t state = 0x9e3779b9u * (seed + 1u);
    while (total > 0) {
        state = state * 1664525u + 1013904223u;
        const std::size_t kind = (state >> 28) & 3;
        const std::size_t limit = kind == 0 ? 1 : kind == 1 ? 16 : kind == 2 ? 4096 : 8200;
        const std::size_t piece = std::min(total, 1 + ((state >> 8) % limit));
        pieces.push_back(piece);
        total -= piece;
    }
    return pieces;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    int sockets[2];
    FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) == 0);

    // Pieces larger than the reader's buffer would be cut by a packet socket; they are sent in two.
    std::thread writer([&, seed = data[0]] {
        std::size_t at = 0;
        for (std::size_t piece : pieces_of(text.size(), seed)) {
            while (piece > 0) {
                const std::size_t part = std::min<std::size_t>(piece, 8192);
                FUZZ_CHECK(::send(sockets[1], text.data() + at, part, MSG_NOSIGNAL) == ssize_t(part));
                at += part;
                piece -= part;
            }
        }
        ::close(sockets[1]);
    });

    std::vector<std::string> lines;
    webshell::ChildOutput output{webshell::FileDescriptor(sockets[0])};
    kestmor::AgentOutputLines reader(output);
    for (;;) {
        const auto line = reader.next();
        if (!line) {
            FUZZ_CHECK(line.error().output_end == webshell::OutputEnd::end_of_file);
            break;
        }
        if (webshell::is_well_formed_utf8(*line)) {
            (void)webshell::parse_json(*line);
        }
        lines.emplace_back(*line);
    }
    writer.join();
    FUZZ_CHECK(lines == lines_of(text));
    return 0;
}
