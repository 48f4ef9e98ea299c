/*
 * Finds the user's login shell and runs it as an interactive login shell to print PATH, then keeps
 * the absolute entries of the last line printed. The shell comes from SHELL, then the password
 * database, then a fixed fallback, and any text that is not UTF-8 is passed over at each step.
 */
#include "computer/login_shell_path.h"

#include "computer/absolute_path_entries.h"
#include "computer/run_for_output.h"
#include "webshell/core/diagnostics.h"
#include "webshell/core/percent_encoding.h"

#include <cstdlib>
#include <pwd.h>
#include <string_view>
#include <unistd.h>

namespace kestmor {
namespace {

bool is_utf8(std::string_view text) {
    return webshell::replace_invalid_utf8(text) == text;
}

std::string password_database_shell() {
    // sysconf answers -1 when it has no suggestion; 16384 bytes are then tried first.
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? std::size_t(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // The reentrant form: this runs on worker threads.
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    // No entry or any other failure yields an empty text, which the caller treats as no shell.
    return found && found->pw_shell ? std::string(found->pw_shell) : std::string();
}

// The last line of the output: a final line feed ends the last line rather than starting an empty one, and
// a carriage return before it goes with it.
std::string_view last_line(std::string_view text) {
    // Lines printed before the PATH, such as by the shell's startup files, are passed over:
    // "hello\r\n/usr/bin:/bin\n" gives "/usr/bin:/bin".
    if (text.ends_with('\n')) {
        text.remove_suffix(1);
        if (text.ends_with('\r')) {
            text.remove_suffix(1);
        }
    }
    const auto line_start = text.rfind('\n');
    return line_start == std::string_view::npos ? text : text.substr(line_start + 1);
}

} // namespace

std::string login_shell_program() {
    if (const char* shell = std::getenv("SHELL"); shell && shell[0] != '\0' && is_utf8(shell)) {
        return shell;
    }
    if (auto shell = password_database_shell(); !shell.empty() && is_utf8(shell)) {
        return shell;
    }
    return "/bin/zsh";
}

std::vector<std::string> login_shell_path(std::stop_token stop) {
    const auto shell = login_shell_program();
    // -i and -l make the shell read the user's startup files, so the PATH is the one a terminal
    // would get; printf '%s' adds no line feed of its own.
    const auto output =
        run_for_output(shell, {"-ilc", R"(printf '%s' "$PATH")"}, login_shell_time_limit, std::move(stop));
    std::vector<std::string> entries;
    if (!output) {
        return entries;
    }
    if (!is_utf8(*output)) {
        webshell::report("the PATH printed by the login shell " + shell + " is not UTF-8; it is not used");
        return entries;
    }
    absolute_path_entries(last_line(*output), entries);
    return entries;
}

} // namespace kestmor
