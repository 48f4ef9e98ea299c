/*
 * Derives paths that outlive a single version from the running executable's install layout.
 * stable_command_of prefers the prefix's bin command when it is the same file as current's
 * executable. names_version_folder tells whether a path points into the versions folder. Without
 * an install, the executable is returned unchanged or the answer is false.
 */
#include "webshell/linux/stable_command.h"

#include "webshell/linux/install_layout.h"

namespace webshell {
namespace {

// `<prefix>/lib/<name>`: the install folder of a prefix-style install.
std::filesystem::path prefix_of(const InstallLayout& layout) {
    // Two levels above the root: a root of "/usr/lib/kestmor" gives "/usr".
    return layout.root.parent_path().parent_path();
}

bool same_file(const std::filesystem::path& one, const std::filesystem::path& other) {
    std::error_code error;
    // A missing file or any error counts as different, so a prefix without that command falls back
    // to current's executable.
    return std::filesystem::equivalent(one, other, error) && !error;
}

} // namespace

std::filesystem::path stable_command_of(const std::filesystem::path& executable) {
    const auto layout = install_layout_of(executable);
    if (!layout) {
        return executable;
    }
    const auto through_current = layout->current() / layout->executable;
    // The command counts only when it starts what `current` starts.
    const auto command = prefix_of(*layout) / "bin" / executable.filename();
    if (same_file(command, through_current)) {
        return command;
    }
    return through_current;
}

bool names_version_folder(const std::filesystem::path& program, const std::filesystem::path& executable) {
    const auto layout = install_layout_of(executable);
    if (!layout) {
        return false;
    }
    // Example: with versions at "/opt/k/versions", "/opt/k/versions/1.2/bin/k" gives "1.2/bin/k"
    // and is true; the folder itself gives ".", and "versions/1.2" gives a single part, so both
    // are false.
    const auto relative =
        program.lexically_normal().lexically_relative(layout->versions().lexically_normal());
    return !relative.empty() && *relative.begin() != ".." && *relative.begin() != "." &&
           std::distance(relative.begin(), relative.end()) > 1;
}

} // namespace webshell
