#pragma once

#include "webshell/core/services/launch_at_login.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

// An XDG autostart entry, `<autostart directory>/<identifier>.desktop`, that starts this program's executable
// with the given arguments. It counts as enabled when the file exists, is not switched off (Hidden=true or
// X-GNOME-Autostart-enabled=false) and starts this executable. Enabling writes the whole file through the
// atomic writer, so a crash never leaves half an entry; disabling deletes it.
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

private:
    std::expected<std::filesystem::path, std::string> executable() const;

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

// The contents of the entry.
std::string autostart_entry_text(std::string_view name, const std::vector<std::string>& command);

} // namespace webshell
