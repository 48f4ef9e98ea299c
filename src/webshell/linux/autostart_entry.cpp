/*
 * Reads and writes the XDG autostart desktop entry that starts this program. A command becomes an
 * Exec value in two layers, argument quoting first and string escaping second, and is parsed back
 * by undoing them in reverse order. desktop_entry_keys and key_value read the main group's keys,
 * with the last duplicate winning. AutostartEntry joins these with the file path built from its
 * directory and identifier. enable writes a fresh entry atomically and disable removes it;
 * is_enabled compares the Exec program with this executable, and name_stable_command rewrites an
 * entry naming a version folder so that it names the stable command.
 */
#include "webshell/linux/autostart_entry.h"

#include "webshell/core/percent_encoding.h"
#include "webshell/linux/atomic_file.h"
#include "webshell/linux/process_info.h"
#include "webshell/linux/stable_command.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace webshell {
namespace {

constexpr std::string_view desktop_entry_group = "[Desktop Entry]";

std::string system_error_text(int error_number) {
    return std::strerror(error_number);
}

// The characters after which the desktop would split or reinterpret an argument unless it is quoted.
bool needs_quoting(std::string_view argument) {
    // An empty argument needs quotes too, or it would vanish between the spaces; for example "a b"
    // must be quoted while "ab" need not be.
    return argument.empty() || argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string_view::npos;
}

// An argument as the Exec key's own quoting rules want it, before the key's value is escaped as a string.
std::string quote_argument(std::string_view argument) {
    // For example, the argument a "b" becomes "a \"b\"" with its quotes, while 50% becomes 50%%,
    // whether quoted or not.
    std::string quoted;
    const bool quote = needs_quoting(argument);
    if (quote) {
        quoted += '"';
    }
    for (const char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            quoted += '\\';
        }
        // A lone percent sign would start a field code.
        if (c == '%') {
            quoted += '%';
        }
        quoted += c;
    }
    if (quote) {
        quoted += '"';
    }
    return quoted;
}

std::optional<std::string> unescape_string_value(std::string_view text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            plain += text[i];
            continue;
        }
        if (++i == text.size()) {
            return std::nullopt;
        }
        switch (text[i]) {
        case 's':
            plain += ' ';
            break;
        case 'n':
            plain += '\n';
            break;
        case 't':
            plain += '\t';
            break;
        case 'r':
            plain += '\r';
            break;
        case '\\':
            plain += '\\';
            break;
        default:
            // Not a string escape: the backslash belongs to the Exec key's quoting.
            plain += '\\';
            plain += text[i];
        }
    }
    return plain;
}

std::string trim(std::string_view text) {
    // Leading spaces and tabs are cut, and trailing spaces, tabs and carriage returns, so CRLF
    // files read like LF ones.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// The keys of the main group; the keys of other groups and localised keys ("Name[de]") are left out.
std::vector<std::pair<std::string, std::string>> desktop_entry_keys(std::string_view text) {
    // Only lines after a [Desktop Entry] header count, up to the next header. Comments and lines
    // without '=' are skipped, and duplicate keys are kept in their order.
    std::vector<std::pair<std::string, std::string>> keys;
    bool in_entry = false;
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        const std::string trimmed = trim(line);
        if (trimmed.empty() || trimmed[0] == '#') {
            continue;
        }
        if (trimmed[0] == '[') {
            in_entry = trimmed == desktop_entry_group;
            continue;
        }
        const auto equals = trimmed.find('=');
        if (!in_entry || equals == std::string::npos) {
            continue;
        }
        keys.emplace_back(trim(trimmed.substr(0, equals)), trim(trimmed.substr(equals + 1)));
    }
    return keys;
}

std::optional<std::string> key_value(const std::vector<std::pair<std::string, std::string>>& keys,
                                     std::string_view key) {
    // The last matching key wins: Exec=a followed by Exec=b gives b.
    std::optional<std::string> value;
    for (const auto& [name, text] : keys) {
        if (name == key) {
            value = text;
        }
    }
    return value;
}

} // namespace

// Escapes only what would break a line-based value; spaces are left as they are.
std::string escape_string_value(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::optional<std::filesystem::path> autostart_directory() {
    // XDG_CONFIG_HOME counts only as an absolute path; a relative or empty value falls back to the
    // home directory's .config. Without a home directory there is no place, and nullopt results.
    if (const char* config_home = std::getenv("XDG_CONFIG_HOME"); config_home && config_home[0] == '/') {
        return std::filesystem::path(config_home) / "autostart";
    }
    const auto home = home_directory();
    if (!home) {
        return std::nullopt;
    }
    return *home / ".config" / "autostart";
}

// Arguments are quoted one by one and joined with single spaces, then the whole line is
// string-escaped; parse_desktop_exec_value undoes both layers.
std::string desktop_exec_value(const std::vector<std::string>& command) {
    std::string exec;
    for (const auto& argument : command) {
        if (!exec.empty()) {
            exec += ' ';
        }
        exec += quote_argument(argument);
    }
    return escape_string_value(exec);
}

std::optional<std::vector<std::string>> parse_desktop_exec_value(std::string_view value) {
    const auto exec = unescape_string_value(value);
    if (!exec) {
        return std::nullopt;
    }
    std::vector<std::string> arguments;
    std::optional<std::string> current;
    bool quoted = false;
    // Walks the line while tracking whether it is inside double quotes. current is empty between
    // arguments, so a quoted empty argument still counts: "" x gives the arguments "" and x.
    // Inside quotes a backslash takes the next character literally, and %% becomes % both inside
    // and outside. Whitespace ends an argument only outside quotes.
    for (std::size_t i = 0; i < exec->size(); ++i) {
        const char c = (*exec)[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\') {
                if (++i == exec->size()) {
                    return std::nullopt;
                }
                current->push_back((*exec)[i]);
            } else if (c == '%' && i + 1 < exec->size() && (*exec)[i + 1] == '%') {
                current->push_back('%');
                ++i;
            } else {
                current->push_back(c);
            }
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (current) {
                arguments.push_back(std::move(*current));
                current.reset();
            }
        } else {
            if (!current) {
                current.emplace();
            }
            if (c == '"') {
                quoted = true;
            } else if (c == '%' && i + 1 < exec->size() && (*exec)[i + 1] == '%') {
                current->push_back('%');
                ++i;
            } else {
                current->push_back(c);
            }
        }
    }
    // An unclosed quote makes the whole value malformed.
    if (quoted) {
        return std::nullopt;
    }
    if (current) {
        arguments.push_back(std::move(*current));
    }
    return arguments;
}

// A missing, malformed or empty Exec all give nullopt, so callers may take front() of any command
// this returns.
std::optional<std::vector<std::string>> desktop_entry_command(std::string_view entry_text) {
    const auto exec = key_value(desktop_entry_keys(entry_text), "Exec");
    auto command = exec ? parse_desktop_exec_value(*exec) : std::nullopt;
    if (!command || command->empty()) {
        return std::nullopt;
    }
    return command;
}

// Name is string-escaped in the same way as Exec, and enabled_command treats an
// X-GNOME-Autostart-enabled value of false as disabled.
std::string autostart_entry_text(std::string_view name, const std::vector<std::string>& command) {
    return std::string(desktop_entry_group) +
           "\n"
           "Type=Application\n"
           "Name=" +
           escape_string_value(name) +
           "\n"
           "Exec=" +
           desktop_exec_value(command) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

AutostartEntry::AutostartEntry(std::optional<std::filesystem::path> directory, std::string identifier,
                               std::string name, std::vector<std::string> args,
                               std::optional<std::filesystem::path> executable)
    : m_directory(std::move(directory)), m_identifier(std::move(identifier)), m_name(std::move(name)),
      m_args(std::move(args)), m_executable(std::move(executable)) {}

// nullopt when no directory was given; every method that touches the file turns this into an
// error.
std::optional<std::filesystem::path> AutostartEntry::file() const {
    if (!m_directory) {
        return std::nullopt;
    }
    return *m_directory / (m_identifier + ".desktop");
}

// A given executable takes precedence; otherwise the path is resolved through /proc/self/exe.
std::expected<std::filesystem::path, std::string> AutostartEntry::executable() const {
    if (m_executable) {
        return *m_executable;
    }
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::unexpected("cannot find this program's executable: " + error.message());
    }
    return path;
}

// A missing file, Hidden=true or X-GNOME-Autostart-enabled=false all count as disabled and give
// nullopt, and so does an entry without a usable Exec. A failed read is an error.
std::expected<std::optional<std::vector<std::string>>, std::string> AutostartEntry::enabled_command() const {
    const auto path = file();
    if (!path) {
        return std::unexpected("there is no home directory for the autostart entry");
    }
    const auto text = read_whole_file(*path);
    if (!text) {
        return std::unexpected(path->string() + ": " + text.error());
    }
    if (!*text) {
        return std::nullopt;
    }
    const auto keys = desktop_entry_keys(**text);
    if (key_value(keys, "Hidden") == "true" || key_value(keys, "X-GNOME-Autostart-enabled") == "false") {
        return std::nullopt;
    }
    return desktop_entry_command(**text);
}

bool AutostartEntry::starts_this_program(const std::filesystem::path& program,
                                         const std::filesystem::path& executable) const {
    // An entry of this name that starts another executable (a moved or other copy) is not this program's.
    const auto stable = stable_command_of(executable);
    std::error_code error;
    // Accepts the exact executable, its stable command, a path that names_version_folder relates
    // to it, or any path that equivalent finds to be the same file as the stable command. An error
    // from equivalent counts as no match.
    return program == executable || program == stable || names_version_folder(program, executable) ||
           (std::filesystem::equivalent(program, stable, error) && !error);
}

std::expected<bool, std::string> AutostartEntry::is_enabled() {
    const auto command = enabled_command();
    if (!command) {
        return std::unexpected(command.error());
    }
    if (!*command) {
        return false;
    }
    const auto program = executable();
    if (!program) {
        return std::unexpected(program.error());
    }
    // front() is always present here, because desktop_entry_command never answers an empty
    // command.
    return starts_this_program((*command)->front(), *program);
}

// Answers true only when it rewrote the file. That takes an enabled entry whose program names a
// version folder of this executable and differs from the stable command. All other arguments are
// kept as they were.
std::expected<bool, std::string> AutostartEntry::name_stable_command() {
    const auto command = enabled_command();
    if (!command) {
        return std::unexpected(command.error());
    }
    const auto program = executable();
    if (!program) {
        return std::unexpected(program.error());
    }
    if (!*command || !names_version_folder((*command)->front(), *program)) {
        return false;
    }
    const auto stable = stable_command_of(*program);
    if (stable == (*command)->front()) {
        return false;
    }
    auto rewritten = **command;
    rewritten.front() = stable.string();
    // Comparing with replace_invalid_utf8's output catches any byte it would have changed.
    if (replace_invalid_utf8(rewritten.front()) != rewritten.front()) {
        return std::unexpected("the path of this program's command is not valid UTF-8");
    }
    // file() holds a value here, because enabled_command has already failed when there is no
    // directory.
    if (auto written = write_file_atomically(*file(), autostart_entry_text(m_name, rewritten)); !written) {
        return std::unexpected(file()->string() + ": " + written.error());
    }
    return true;
}

// Writes the entry from scratch, over any existing one, with the stable command first and m_args
// after it.
std::expected<void, std::string> AutostartEntry::enable() {
    const auto path = file();
    if (!path) {
        return std::unexpected("there is no home directory for the autostart entry");
    }
    const auto program = executable();
    if (!program) {
        return std::unexpected(program.error());
    }
    const std::string program_text = stable_command_of(*program).string();
    // A desktop entry is UTF-8 text; a path that is not could not be written into it faithfully.
    if (replace_invalid_utf8(program_text) != program_text) {
        return std::unexpected("the path of this program's executable is not valid UTF-8");
    }
    std::vector<std::string> command{program_text};
    command.insert(command.end(), m_args.begin(), m_args.end());
    auto written = write_file_atomically(*path, autostart_entry_text(m_name, command));
    if (!written) {
        return std::unexpected(path->string() + ": " + written.error());
    }
    return {};
}

std::expected<void, std::string> AutostartEntry::disable() {
    const auto path = file();
    if (!path) {
        return std::unexpected("there is no home directory for the autostart entry");
    }
    // A file that is already gone counts as disabled, so disabling twice succeeds.
    if (::unlink(path->c_str()) != 0 && errno != ENOENT) {
        return std::unexpected(path->string() + ": " + system_error_text(errno));
    }
    return {};
}

} // namespace webshell
