/*
 * Finds where an executable sits in an install tree shaped root/versions/<version>/… and which
 * version the root's "current" link names. running_install_layout resolves /proc/self/exe and
 * passes it to install_layout_of. install_layout_of walks up the executable's folders, then also
 * requires the current link to exist and the root to be writable. current_version turns the link's
 * target into a version folder name. Every failure comes back as a text for the user.
 */
#include "webshell/linux/install_layout.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace webshell {
namespace {

// `why` is spliced into the middle of a sentence, so callers pass a clause without a final period.
std::string cannot_update(const std::filesystem::path& executable, const std::string& why) {
    return "this copy of Kestmor (" + executable.string() + ") cannot update itself: " + why +
           ". Please install it again from the download page.";
}

} // namespace

std::expected<InstallLayout, std::string> install_layout_of(const std::filesystem::path& executable) {
    // The nearest folder above the executable whose parent is called "versions" is its version's folder.
    for (auto folder = executable.parent_path(); folder.has_relative_path(); folder = folder.parent_path()) {
        if (folder.parent_path().filename() != "versions") {
            continue;
        }
        // For that example this gives root /opt/app, running_version "1.2" and executable bin/app.
        InstallLayout layout{
            .root = folder.parent_path().parent_path(),
            .running_version = folder.filename().string(),
            .executable = executable.lexically_relative(folder),
        };
        std::error_code error;
        // A missing current and one that is a plain folder both fail here. The error code keeps
        // is_symlink from throwing.
        if (!std::filesystem::is_symlink(layout.current(), error)) {
            return std::unexpected(
                cannot_update(executable, "it was not installed by the installer (no link " +
                                              layout.current().string() + ")"));
        }
        // errno is read for the message right after the failing access call, before anything else
        // can change it.
        if (::access(layout.root.c_str(), W_OK) != 0) {
            return std::unexpected(cannot_update(executable, "its folder " + layout.root.string() +
                                                                 " cannot be written (" +
                                                                 std::strerror(errno) + ")"));
        }
        return layout;
    }
    // Reached when no folder up the chain has a parent named "versions".
    return std::unexpected(cannot_update(executable, "it was not installed by the installer"));
}

std::expected<InstallLayout, std::string> running_install_layout() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::unexpected("the running program cannot be found: " + error.message());
    }
    return install_layout_of(executable);
}

std::expected<std::string, std::string> current_version(const InstallLayout& layout) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(layout.current(), error);
    if (error) {
        return std::unexpected("the link " + layout.current().string() +
                               " cannot be read: " + error.message());
    }
    // Written relative ("versions/<version>"); an absolute one must still point into our versions folder.
    const auto absolute = target.is_absolute() ? target : layout.root / target;
    const auto normal = absolute.lexically_normal();
    // The normalized path must be exactly one name directly under versions.
    // "versions/../versions/1.3" gives "1.3", while "versions", "versions/1.3/bin" and
    // "versions/1.3/" are all refused.
    if (normal.parent_path() != layout.versions().lexically_normal() || !normal.has_filename()) {
        return std::unexpected("the link " + layout.current().string() + " names no version (" +
                               target.string() + ")");
    }
    return normal.filename().string();
}

} // namespace webshell
