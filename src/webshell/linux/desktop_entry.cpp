/*
 * Finds the XDG data and config folders from the environment, writes a desktop entry that handles
 * URL schemes, and makes it the default handler in the user's mimeapps.list.
 * register_scheme_handler ties the helpers together. entry_exists_anywhere decides whether the
 * entry is written at all. has_default decides, scheme by scheme, whether mimeapps.list is
 * touched. The text helpers work line by line on string views into the caller's text, and every
 * write goes through write_file_atomically.
 */
#include "webshell/linux/desktop_entry.h"

#include "webshell/linux/atomic_file.h"
#include "webshell/linux/autostart_entry.h"
#include "webshell/linux/process_info.h"

#include <cstdlib>
#include <unistd.h>

namespace webshell {
namespace {

constexpr std::string_view default_group = "[Default Applications]";

// Only spaces, tabs and carriage returns count as blanks; "  a b \r" gives "a b", and an all-blank
// text gives empty.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The lines of a text, each without its line break.
std::vector<std::string_view> lines_of(std::string_view text) {
    // A final line break adds no empty line: "a\nb\n" gives "a" and "b", while "a\n\nb" gives "a",
    // "" and "b". Carriage returns stay, for trimmed to remove.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return lines;
}

// The key of a "key=value" line, trimmed; empty for anything else.
std::string_view key_of(std::string_view line) {
    // " x = y" gives "x"; a line without '=' gives empty.
    const auto equals = line.find('=');
    return equals == std::string_view::npos ? std::string_view{} : trimmed(line.substr(0, equals));
}

// An absolute path from the environment, or the fallback: the XDG rules ignore relative ones.
std::filesystem::path absolute_from(const char* variable, std::filesystem::path fallback) {
    const char* value = std::getenv(variable);
    // A variable that is unset, empty or relative gives the fallback.
    return value && value[0] == '/' ? std::filesystem::path(value) : fallback;
}

// The absolute entries of a colon-separated list of folders; relative ones are ignored.
std::vector<std::filesystem::path> absolute_entries(std::string_view list) {
    std::vector<std::filesystem::path> paths;
    while (!list.empty()) {
        const auto colon = list.find(':');
        const auto entry = list.substr(0, colon);
        if (entry.starts_with('/')) {
            paths.emplace_back(entry);
        }
        // With no colon left the loop ends; empty entries such as the one in "a::b" are dropped
        // because they do not start with '/'.
        list = colon == std::string_view::npos ? std::string_view{} : list.substr(colon + 1);
    }
    return paths;
}

std::vector<std::filesystem::path> absolute_list_from(const char* variable, std::string_view fallback) {
    const char* value = std::getenv(variable);
    // Only an unset or empty variable uses the fallback; a set variable whose entries are all
    // relative yields an empty list.
    return absolute_entries(value && value[0] != '\0' ? std::string_view(value) : fallback);
}

// The mimeapps.list files in the order in which the desktop looks a default application up.
std::vector<std::filesystem::path> mimeapps_lookup_order(const XdgFolders& folders) {
    // User config first, then system config, then the user's and the system's applications
    // folders.
    std::vector<std::filesystem::path> files{folders.config_home / "mimeapps.list"};
    for (const auto& dir : folders.config_dirs) {
        files.push_back(dir / "mimeapps.list");
    }
    files.push_back(folders.data_home / "applications" / "mimeapps.list");
    for (const auto& dir : folders.data_dirs) {
        files.push_back(dir / "applications" / "mimeapps.list");
    }
    return files;
}

bool entry_exists_anywhere(const XdgFolders& folders, const std::string& file_name) {
    // An error from exists counts as a missing file, so that folder is passed over.
    std::vector<std::filesystem::path> dirs{folders.data_home};
    dirs.insert(dirs.end(), folders.data_dirs.begin(), folders.data_dirs.end());
    for (const auto& dir : dirs) {
        std::error_code error;
        if (std::filesystem::exists(dir / "applications" / file_name, error)) {
            return true;
        }
    }
    return false;
}

// Whether any mimeapps.list of the lookup order names a default for `type`. A file that cannot be read
// counts as one that names none: the user's own file is then the one that decides.
bool has_default(const XdgFolders& folders, std::string_view type) {
    for (const auto& file : mimeapps_lookup_order(folders)) {
        const auto text = read_whole_file(file);
        // A file that is missing counts the same as one that cannot be read.
        if (text && *text && default_application(**text, type)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<XdgFolders> xdg_folders() {
    const auto home = home_directory();
    if (!home) {
        return std::nullopt;
    }
    return XdgFolders{
        .data_home = absolute_from("XDG_DATA_HOME", *home / ".local" / "share"),
        .data_dirs = absolute_list_from("XDG_DATA_DIRS", "/usr/local/share/:/usr/share/"),
        .config_home = absolute_from("XDG_CONFIG_HOME", *home / ".config"),
        .config_dirs = absolute_list_from("XDG_CONFIG_DIRS", "/etc/xdg"),
    };
}

std::string scheme_handler_type(std::string_view scheme) {
    return "x-scheme-handler/" + std::string(scheme);
}

std::string scheme_handler_entry_text(std::string_view name, std::string_view program,
                                      const std::vector<std::string>& schemes, std::string_view icon) {
    std::string mime_types;
    for (const auto& scheme : schemes) {
        mime_types += scheme_handler_type(scheme) + ";";
    }
    // " %u" follows the quoted program so that the desktop passes the URL as one argument. The
    // Icon line is written only for a non-empty icon.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           escape_string_value(name) +
           "\n"
           "Exec=" +
           desktop_exec_value({std::string(program)}) +
           " %u\n"
           "Terminal=false\n"
           "MimeType=" +
           mime_types + "\n" + (icon.empty() ? "" : "Icon=" + escape_string_value(icon) + "\n");
}

std::optional<std::string> default_application(std::string_view mimeapps_text, std::string_view type) {
    std::optional<std::string> found;
    bool in_group = false;
    for (const auto raw : lines_of(mimeapps_text)) {
        const auto line = trimmed(raw);
        if (line.starts_with('[')) {
            in_group = line == default_group;
            continue;
        }
        // Only keys of the [Default Applications] group count, and comment lines never do.
        if (!in_group || line.starts_with('#') || key_of(line) != type) {
            continue;
        }
        // Only the first desktop id of the list counts: "t = a.desktop;b.desktop;" gives
        // "a.desktop". A later empty value clears an earlier find.
        auto value = trimmed(line.substr(line.find('=') + 1));
        value = trimmed(value.substr(0, value.find(';')));
        // A later line of the same key wins, as in every desktop-entry style file.
        found = value.empty() ? std::nullopt : std::optional<std::string>(value);
    }
    return found;
}

std::string with_default_application(std::string_view mimeapps_text, std::string_view type,
                                     std::string_view desktop_id) {
    // Existing lines for the key are kept, not removed. The setting is placed after them, and
    // default_application lets a later line win.
    const std::string setting = std::string(type) + "=" + std::string(desktop_id) + ";";
    std::string result;
    bool in_group = false;
    bool placed = false;
    for (const auto raw : lines_of(mimeapps_text)) {
        const auto line = trimmed(raw);
        if (line.starts_with('[')) {
            // The new key goes at the end of the group, so it follows any empty value for it there.
            if (in_group && !placed) {
                result += setting + "\n";
                placed = true;
            }
            in_group = line == default_group;
        }
        // Each line is copied as it was, and each gets a '\n', so a text without a final line
        // break gains one.
        result.append(raw);
        result += '\n';
    }
    // The default group was the last group of the text.
    if (in_group && !placed) {
        result += setting + "\n";
        placed = true;
    }
    // No default group exists, so one is appended after a blank line. For example, "[Added
    // Associations]\nx=y\n" gains "\n[Default Applications]\nt=id;\n". An empty text gets the
    // group with no blank line first.
    if (!placed) {
        if (!result.empty() && !result.ends_with("\n\n")) {
            result += '\n';
        }
        result += std::string(default_group) + "\n" + setting + "\n";
    }
    return result;
}

std::expected<SchemeRegistration, std::string>
register_scheme_handler(const XdgFolders& folders, std::string_view identifier, std::string_view name,
                        std::string_view program, const std::vector<std::string>& schemes,
                        std::string_view icon) {
    SchemeRegistration done;
    const std::string file_name = std::string(identifier) + ".desktop";
    // An entry of this name in any applications folder is left as it is, and entry_written stays
    // empty.
    if (!entry_exists_anywhere(folders, file_name)) {
        const auto entry = folders.data_home / "applications" / file_name;
        if (auto written =
                write_file_atomically(entry, scheme_handler_entry_text(name, program, schemes, icon));
            !written) {
            return std::unexpected(entry.string() + ": " + written.error());
        }
        done.entry_written = entry;
    }
    const auto mimeapps = folders.config_home / "mimeapps.list";
    for (const auto& scheme : schemes) {
        const auto type = scheme_handler_type(scheme);
        // A default named in any file of the lookup order, system files included, is never
        // overridden.
        if (has_default(folders, type)) {
            continue;
        }
        // The file is read again for each scheme, so that each update keeps what the previous one
        // wrote; a missing file starts from empty text.
        const auto text = read_whole_file(mimeapps);
        if (!text) {
            return std::unexpected(mimeapps.string() + ": " + text.error());
        }
        const auto updated = with_default_application(text->value_or(""), type, file_name);
        if (auto written = write_file_atomically(mimeapps, updated); !written) {
            return std::unexpected(mimeapps.string() + ": " + written.error());
        }
        done.default_set = mimeapps;
    }
    return done;
}

std::optional<std::filesystem::path> desktop_database_tool() {
    const char* path = std::getenv("PATH");
    // An unset PATH uses the fallback, and a set but empty one finds nothing. The first executable
    // candidate in PATH order wins.
    for (const auto& dir : absolute_entries(path ? path : "/usr/local/bin:/usr/bin:/bin")) {
        auto candidate = dir / "update-desktop-database";
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace webshell
