#include "webshell/linux/scheme_registration.h"

#include "webshell/core/diagnostics.h"
#include "webshell/core/percent_encoding.h"
#include "webshell/linux/child_process.h"
#include "webshell/linux/desktop_entry.h"

#include <chrono>
#include <filesystem>

namespace webshell {
namespace {

// The tool only rebuilds a small cache; one that takes longer than this is stuck.
constexpr std::chrono::seconds desktop_database_limit{10};

void refresh_desktop_database(const std::filesystem::path& folder) {
    const auto tool = desktop_database_tool();
    if (!tool) {
        return;
    }
    auto started = start_child({.program = *tool, .arguments = {folder.string()}});
    if (!started) {
        report("could not refresh the desktop database: " + started.error());
        return;
    }
    auto ended = started->process.wait_until(std::chrono::steady_clock::now() + desktop_database_limit);
    if (!ended) {
        report("could not refresh the desktop database: " + ended.error());
    } else if (!*ended) {
        report("the desktop database tool did not finish in time; it was stopped");
    } else if ((*ended)->code != 0) {
        report("the desktop database tool failed");
    }
}

} // namespace

void register_this_program_as_scheme_handler(const std::string& identifier, const std::string& name,
                                             const std::vector<std::string>& schemes) {
    if (schemes.empty()) {
        return;
    }
    const auto folders = xdg_folders();
    if (!folders) {
        report("links of the program's scheme are not registered: there is no home directory");
        return;
    }
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error) {
        report("links of the program's scheme are not registered: " + error.message());
        return;
    }
    // A desktop entry is UTF-8 text; a path that is not could not be written into it faithfully.
    if (!is_well_formed_utf8(program)) {
        report("links of the program's scheme are not registered: the program's path is not valid UTF-8");
        return;
    }
    const auto registered = register_scheme_handler(*folders, identifier, name, program, schemes);
    if (!registered) {
        report("links of the program's scheme are not registered: " + registered.error());
        return;
    }
    if (registered->entry_written) {
        refresh_desktop_database(registered->entry_written->parent_path());
    }
}

} // namespace webshell
