#pragma once

#include "webshell/core/services/launch_at_login.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

// An XDG autostart entry, `<autostart directory>/<identifier>.desktop`, that starts this program with the
// given arguments: an installed program through its stable command (stable_command_of), so that the entry
// outlives updates. It counts as enabled when the file exists, is not switched off (Hidden=true or
// X-GNOME-Autostart-enabled=false) and starts this program (its stable command, its executable or another
// version of its install). Enabling writes the whole file through the atomic writer, so a crash never leaves
// half an entry; disabling deletes it.
class AutostartEntry : public LaunchAtLogin {
public:
    // `executable` none: /proc/self/exe, read when it is needed.
    AutostartEntry(std::optional<std::filesystem::path> directory, std::string identifier, std::string name,
                   std::vector<std::string> args,
                   std::optional<std::filesystem::path> executable = std::nullopt);

    std::expected<bool, std::string> is_enabled() override;
    std::expected<void, std::string> enable() override;
    std::expected<void, std::string> disable() override;

    std::optional<std::filesystem::path> file() const;

    // An enabled entry that names a version's folder of this program's install (written by a version before
    // entries named the stable command) is rewritten to name the stable command, its arguments kept.
    // Answers whether it rewrote the entry.
    std::expected<bool, std::string> name_stable_command();

private:
    std::expected<std::filesystem::path, std::string> executable() const;
    // The program that an entry of ours names first, read from an enabled entry; none when there is no
    // such entry.
    std::expected<std::optional<std::vector<std::string>>, std::string> enabled_command() const;
    bool starts_this_program(const std::filesystem::path& program,
                             const std::filesystem::path& executable) const;

    std::optional<std::filesystem::path> m_directory;
    std::string m_identifier;
    std::string m_name;
    std::vector<std::string> m_args;
    std::optional<std::filesystem::path> m_executable;
};

// $XDG_CONFIG_HOME/autostart when XDG_CONFIG_HOME is an absolute path, else $HOME/.config/autostart; none
// without a home directory.
std::optional<std::filesystem::path> autostart_directory();

// A text as a desktop entry's string value: backslashes and line breaks escaped. The Exec key's quoting
// comes before this.
std::string escape_string_value(std::string_view text);

// The Exec value of a desktop entry that runs `program` with `args`, quoted and escaped so that the desktop
// hands exactly these arguments to the program, whatever characters they hold.
std::string desktop_exec_value(const std::vector<std::string>& command);

// Splits the Exec value (as it stands in the file, string escapes included) back into its arguments; none
// when it is malformed (an unterminated quote, a bad escape).
std::optional<std::vector<std::string>> parse_desktop_exec_value(std::string_view value);

// The arguments of the Exec key of a desktop entry's main group; none when it has none or it is malformed.
std::optional<std::vector<std::string>> desktop_entry_command(std::string_view entry_text);

// The contents of the entry.
std::string autostart_entry_text(std::string_view name, const std::vector<std::string>& command);

} // namespace webshell
