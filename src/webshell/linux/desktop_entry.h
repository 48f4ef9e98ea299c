#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

// The XDG base folders that decide where desktop entries and default applications are looked up, as the
// environment gives them (the standard defaults filled in for unset or relative values).
struct XdgFolders {
    std::filesystem::path data_home;
    std::vector<std::filesystem::path> data_dirs;
    std::filesystem::path config_home;
    std::vector<std::filesystem::path> config_dirs;
};

// None without a home directory.
std::optional<XdgFolders> xdg_folders();

// The "x-scheme-handler/<scheme>" content type by which the desktop finds the handler of a URL scheme.
std::string scheme_handler_type(std::string_view scheme);

// The desktop entry that makes `program` the handler of links of `schemes`: each link arrives as the one
// argument after the program (the %u field code); the path is quoted where the Exec rules require it. An
// `icon` path, when there is one, is the entry's icon.
std::string scheme_handler_entry_text(std::string_view name, std::string_view program,
                                      const std::vector<std::string>& schemes, std::string_view icon = {});

// The desktop entry named in the [Default Applications] group of a mimeapps.list text for `type`: the first
// of its ";"-separated values; none when the group or the key is missing or empty.
std::optional<std::string> default_application(std::string_view mimeapps_text, std::string_view type);

// The mimeapps.list text with `desktop_id` as the default application of `type`, every other line kept as
// it was; the group is added when the file has none.
std::string with_default_application(std::string_view mimeapps_text, std::string_view type,
                                     std::string_view desktop_id);

// What registering the program as a scheme handler did; each step is done only when it is needed.
struct SchemeRegistration {
    // The entry written under the user's data folder (none: an entry of this name already existed).
    std::optional<std::filesystem::path> entry_written;
    // The mimeapps.list that now names the entry (none: some handler was already set).
    std::optional<std::filesystem::path> default_set;
};

// Makes `program` reachable through links of `schemes`: writes `<data
// home>/applications/<identifier>.desktop` unless an entry of that name is found in one of the data folders
// (an installed program brings its own), and makes that entry the default handler of each scheme that has no
// default handler yet in any mimeapps.list of the lookup order, writing $XDG_CONFIG_HOME/mimeapps.list. Every
// file goes through the atomic writer. Does no process work: the caller refreshes the desktop's cache when an
// entry was written.
std::expected<SchemeRegistration, std::string>
register_scheme_handler(const XdgFolders& folders, std::string_view identifier, std::string_view name,
                        std::string_view program, const std::vector<std::string>& schemes,
                        std::string_view icon = {});

// The desktop database tool on PATH, when it is installed.
std::optional<std::filesystem::path> desktop_database_tool();

} // namespace webshell
