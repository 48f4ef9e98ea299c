#include "webshell/linux/scheme_registration.h"

#include "webshell/core/diagnostics.h"
#include "webshell/core/percent_encoding.h"
#include "webshell/linux/atomic_file.h"
#include "webshell/linux/autostart_entry.h"
#include "webshell/linux/child_process.h"
#include "webshell/linux/desktop_entry.h"
#include "webshell/linux/stable_command.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace webshell {
namespace {

// The tool only rebuilds a small cache; one that takes longer than this is stuck.
constexpr std::chrono::seconds desktop_database_limit{10};

// How often a wait for the tool looks whether the program is ending.
constexpr std::chrono::milliseconds ending_poll{20};

void refresh_desktop_database(const std::filesystem::path& folder, const std::stop_token& ending) {
    const auto tool = desktop_database_tool();
    if (!tool) {
        return;
    }
    auto started = start_child({.program = *tool, .arguments = {folder.string()}});
    if (!started) {
        report("could not refresh the desktop database: " + started.error());
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + desktop_database_limit;
    auto ended = started->process.try_wait();
    while (ended && !*ended && !ending.stop_requested() && std::chrono::steady_clock::now() < deadline) {
        ended =
            started->process.wait_until(std::min(deadline, std::chrono::steady_clock::now() + ending_poll));
    }
    if (ended && !*ended && ending.stop_requested()) {
        // The cache is rebuilt at the next start; the program's end waits for nothing.
        return;
    }
    if (!ended) {
        report("could not refresh the desktop database: " + ended.error());
    } else if (!*ended) {
        report("the desktop database tool did not finish in time; it was stopped");
    } else if ((*ended)->code != 0) {
        report("the desktop database tool failed");
    }
}

} // namespace

namespace {

// An entry of ours that an earlier version wrote names that version's folder, which an update removes.
std::optional<std::filesystem::path> rename_stale_entry(const XdgFolders& folders,
                                                        const std::string& identifier,
                                                        const std::string& name, const std::string& program,
                                                        const std::filesystem::path& executable,
                                                        const std::vector<std::string>& schemes) {
    const auto entry = folders.data_home / "applications" / (identifier + ".desktop");
    const auto text = read_whole_file(entry);
    if (!text || !*text) {
        return std::nullopt;
    }
    const auto command = desktop_entry_command(**text);
    if (!command || !names_version_folder(command->front(), executable) || command->front() == program) {
        return std::nullopt;
    }
    if (auto written = write_file_atomically(entry, scheme_handler_entry_text(name, program, schemes));
        !written) {
        report("the link handler's entry " + entry.string() +
               " still names an old version: " + written.error());
        return std::nullopt;
    }
    return entry;
}

} // namespace

void register_this_program_as_scheme_handler(const std::string& identifier, const std::string& name,
                                             const std::vector<std::string>& schemes,
                                             std::stop_token ending) {
    if (schemes.empty()) {
        return;
    }
    const auto folders = xdg_folders();
    if (!folders) {
        report("links of the program's scheme are not registered: there is no home directory");
        return;
    }
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        report("links of the program's scheme are not registered: " + error.message());
        return;
    }
    const auto program = stable_command_of(executable).string();
    // A desktop entry is UTF-8 text; a path that is not could not be written into it faithfully.
    if (!is_well_formed_utf8(program)) {
        report("links of the program's scheme are not registered: the program's path is not valid UTF-8");
        return;
    }
    const auto renamed = rename_stale_entry(*folders, identifier, name, program, executable, schemes);
    const auto registered = register_scheme_handler(*folders, identifier, name, program, schemes);
    if (!registered) {
        report("links of the program's scheme are not registered: " + registered.error());
        return;
    }
    if (const auto written = registered->entry_written ? registered->entry_written : renamed) {
        refresh_desktop_database(written->parent_path(), ending);
    }
}

} // namespace webshell
