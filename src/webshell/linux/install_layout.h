#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace webshell {

// Where an installed program lives: `<root>/versions/<version>/` holds one version's tree, `<root>/current`
// links to the version that starts, and the executable sits at the same place inside every version.
struct InstallLayout {
    std::filesystem::path root;
    // The folder name of the version that runs.
    std::string running_version;
    // The executable, relative to a version's folder.
    std::filesystem::path executable;

    std::filesystem::path versions() const { return root / "versions"; }
    std::filesystem::path current() const { return root / "current"; }
};

// The layout that `executable` (an absolute path with no links left in it) belongs to. A program that was
// not installed that way (a build tree, a copy elsewhere) or whose install folder cannot be written cannot
// update itself; the error says so for the user.
std::expected<InstallLayout, std::string> install_layout_of(const std::filesystem::path& executable);

// The layout of this process's own executable.
std::expected<InstallLayout, std::string> running_install_layout();

// The version folder's name that `<root>/current` names, or an error when it names none.
std::expected<std::string, std::string> current_version(const InstallLayout& layout);

} // namespace webshell
