/*
 * Checks that a freshly unpacked program starts and names the expected version. It runs it with
 * "--version", no display variables and a piped output, reads that output until it ends, then
 * waits for the program to exit. Reading and waiting share one deadline and proceed in 20 ms
 * steps, so a stop request or the deadline is noticed between steps. Only a zero exit status and a
 * first output line whose last word equals the version count as success.
 */
#include "webshell/linux/program_check.h"

#include "webshell/linux/child_process.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

extern char** environ;

namespace webshell {
namespace {

// How often a wait looks whether the program is ending.
constexpr std::chrono::milliseconds ending_poll{20};

// This process's environment without what would let the checked program reach a display.
std::vector<std::string> environment_without_display() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        // Only the display variables are dropped; everything else passes on unchanged.
        if (!text.starts_with("DISPLAY=") && !text.starts_with("WAYLAND_DISPLAY=")) {
            entries.emplace_back(text);
        }
    }
    return entries;
}

std::string_view first_line(std::string_view text) {
    // Without a line feed, find gives npos and the whole text is the line.
    return text.substr(0, text.find('\n'));
}

std::string_view last_word(std::string_view line) {
    // Trailing spaces and a carriage return are stripped first, so "Webshell 1.2.3\r" gives
    // "1.2.3".
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    const auto space = line.find_last_of(' ');
    return space == std::string_view::npos ? line : line.substr(space + 1);
}

// The program's output as it may be shown in a line of text: printable ASCII, cut short.
std::string shown(std::string_view output) {
    std::string text;
    // At most 80 bytes are kept, and each byte outside printable ASCII becomes '?', so the refusal
    // text stays one safe line.
    for (const char c : output.substr(0, 80)) {
        text += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return text;
}

} // namespace

std::string version_line(std::string_view product_name, std::string_view version) {
    // One space between name and version is what last_word splits on when the check reads this
    // line back.
    return std::string(product_name) + " " + std::string(version);
}

std::expected<void, std::string> check_program_version(const std::filesystem::path& program,
                                                       std::string_view version,
                                                       std::chrono::steady_clock::duration limit,
                                                       std::stop_token ending) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto started = start_child({.program = program,
                                .arguments = {"--version"},
                                .environment = environment_without_display(),
                                .output = ChildStream::pipe});
    if (!started) {
        return std::unexpected("the new version's program cannot be run: " + started.error());
    }
    std::string output;
    // The output ends when the program does; read in short steps so that the program's end is noticed.
    while (true) {
        // The step ends at whichever comes first, now plus 20 ms or the deadline, so a read never
        // runs past the limit.
        const auto step = std::min(deadline, std::chrono::steady_clock::now() + ending_poll);
        const auto read = read_to_end(started->output, output, step);
        if (read) {
            break;
        }
        // A failed read refuses at once; a read that only reached its step end loops to check the
        // stop and the deadline.
        if (read.error() == ReadStop::failed) {
            return std::unexpected(std::string("the new version's program gave no readable answer"));
        }
        if (ending.stop_requested()) {
            return std::unexpected(std::string("the program is ending"));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::unexpected(std::string("the new version's program did not answer in time"));
        }
    }
    // Output can end before the process has exited, so the exit is awaited separately, again in
    // steps bounded by the shared deadline.
    auto ended = started->process.try_wait();
    while (ended && !*ended && !ending.stop_requested() && std::chrono::steady_clock::now() < deadline) {
        ended =
            started->process.wait_until(std::min(deadline, std::chrono::steady_clock::now() + ending_poll));
    }
    if (!ended) {
        return std::unexpected("the new version's program could not be watched: " + ended.error());
    }
    if (!*ended) {
        return std::unexpected(std::string(ending.stop_requested()
                                               ? "the program is ending"
                                               : "the new version's program did not end in time"));
    }
    // A program ended by a signal carries no status, which also counts as failure here and is
    // reported by its signal number.
    if ((*ended)->code != 0) {
        return std::unexpected("the new version's program cannot start (" +
                               ((*ended)->code ? "status " + std::to_string(*(*ended)->code)
                                               : "signal " + std::to_string((*ended)->signal)) +
                               ")");
    }
    // The comparison is exact: with version "1.2.3", "Webshell 1.2.3" passes but "Webshell
    // 1.2.3-beta" is refused.
    if (last_word(first_line(output)) != version) {
        return std::unexpected("the new version's program is not version " + std::string(version) +
                               " (it says \"" + shown(first_line(output)) + "\")");
    }
    return {};
}

} // namespace webshell
