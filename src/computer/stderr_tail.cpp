#include "computer/stderr_tail.h"

#include "webshell/core/percent_encoding.h"
#include "webshell/core/unicode_text.h"

#include <array>

namespace kestmor {
namespace {

// A chunk of standard error is read this many bytes at a time.
constexpr std::size_t stderr_chunk_bytes = 4096;

bool is_continuation_byte(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

void append_to_tail(StderrTail& tail, std::string_view chunk) {
    const std::string text = webshell::replace_invalid_utf8(chunk);
    std::lock_guard lock(tail.mutex);
    tail.text += text;
    if (tail.text.size() <= stderr_tail_bytes) {
        return;
    }
    // The tail is well-formed UTF-8, so a byte that does not continue a character begins one.
    std::size_t cut = tail.text.size() - stderr_tail_bytes;
    while (cut < tail.text.size() && is_continuation_byte(tail.text[cut])) {
        ++cut;
    }
    tail.text.erase(0, cut);
}

std::string tail_for_exit(StderrTail& tail,
                          std::optional<std::chrono::steady_clock::time_point> reader_deadline) {
    std::unique_lock lock(tail.mutex);
    if (reader_deadline) {
        tail.reader_done.wait_until(lock, *reader_deadline, [&] { return tail.reader_ended; });
    }
    return std::string(webshell::last_characters(tail.text, exit_stderr_characters));
}

void read_cli_stderr(std::shared_ptr<StderrTail> tail, webshell::ChildOutput error) {
    std::array<char, stderr_chunk_bytes> chunk;
    // Interrupted reads are repeated inside: a reader that gave up would leave the agent to block once its
    // standard error fills the pipe.
    for (auto read = error.read(chunk); read; read = error.read(chunk)) {
        append_to_tail(*tail, std::string_view(chunk.data(), *read));
    }
    error.close();
    std::lock_guard lock(tail->mutex);
    tail->reader_ended = true;
    tail->reader_done.notify_all();
}

} // namespace kestmor
