#include "webshell/linux/scheme_registration.h"

#include "webshell/core/diagnostics.h"
#include "webshell/core/percent_encoding.h"
#include "webshell/linux/atomic_file.h"
#include "webshell/linux/autostart_entry.h"
#include "webshell/linux/child_process.h"
#include "webshell/linux/desktop_entry.h"
#include "webshell/linux/install_layout.h"
#include "webshell/linux/stable_command.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <unistd.h>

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

// The icon that an install keeps beside every version, reached through `current` like the command.
std::filesystem::path installed_icon(const InstallLayout& layout) {
    return layout.current() / "share" / "icons" / "hicolor" / "128x128" / "apps" / "kestmor.png";
}

// Whether an entry of ours that starts `named` must be written anew for `program`: an earlier version's entry
// names that version's folder, which an update removes, and an entry of a build tree or a removed install
// names a file that is gone.
bool entry_is_stale(const std::filesystem::path& named, const std::string& program,
                    const std::filesystem::path& executable) {
    if (named == program) {
        return false;
    }
    return names_version_folder(named, executable) || ::access(named.c_str(), X_OK) != 0;
}

std::optional<std::filesystem::path>
rename_stale_entry(const XdgFolders& folders, const std::string& identifier, const std::string& name,
                   const std::string& program, const std::filesystem::path& executable,
                   const std::vector<std::string>& schemes, const std::string& icon) {
    const auto entry = folders.data_home / "applications" / (identifier + ".desktop");
    const auto text = read_whole_file(entry);
    if (!text || !*text) {
        return std::nullopt;
    }
    const auto command = desktop_entry_command(**text);
    if (!command || !entry_is_stale(command->front(), program, executable)) {
        return std::nullopt;
    }
    if (auto written = write_file_atomically(entry, scheme_handler_entry_text(name, program, schemes, icon));
        !written) {
        report("the link handler's entry " + entry.string() +
               " still names a program that is gone: " + written.error());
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
    // Only an installed program is made the handler: an entry written for a build tree would name it for
    // good, long after the tree is gone.
    const auto layout = install_layout_of(executable);
    if (!layout) {
        report("links of the program's scheme are registered only for an installed program (make install)");
        return;
    }
    const auto program = stable_command_of(executable).string();
    const auto icon = installed_icon(*layout).string();
    // A desktop entry is UTF-8 text; a path that is not could not be written into it faithfully.
    if (!is_well_formed_utf8(program)) {
        report("links of the program's scheme are not registered: the program's path is not valid UTF-8");
        return;
    }
    const auto renamed = rename_stale_entry(*folders, identifier, name, program, executable, schemes, icon);
    const auto registered = register_scheme_handler(*folders, identifier, name, program, schemes, icon);
    if (!registered) {
        report("links of the program's scheme are not registered: " + registered.error());
        return;
    }
    if (const auto written = registered->entry_written ? registered->entry_written : renamed) {
        refresh_desktop_database(written->parent_path(), ending);
    }
}

} // namespace webshell
