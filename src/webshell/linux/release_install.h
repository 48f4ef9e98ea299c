#pragma once

#include "webshell/linux/install_layout.h"
#include "webshell/linux/package_archive.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>

namespace webshell {

// Where a version's tree declares its version: one line, the version.
inline const std::filesystem::path declared_version_file = "share/kestmor/version";

// Installs an update package (a compressed tar archive of one version's tree) beside the running version
// and makes it the one that starts: unpacked into a fresh folder, checked (the executable is there and may
// be run, the tree declares the release's version, and the program starts without a display and says it is
// that version: check_program_version), flushed to the disk, renamed to `versions/<version>/`, then `current`
// switched to it with one rename. The running version's folder stays. A crash at any point leaves `current`
// naming a whole version, the old or the new; once `ending` is requested the install gives up soon, leaving
// the running version as it was. The error is a text for the user. `package` is the open package file, read
// from its start.
std::expected<void, std::string> install_release_package(int package, const std::string& version,
                                                         std::stop_token ending);

// How long an install waits for another instance that changes the install folder (the install lock).
inline constexpr std::chrono::milliseconds install_lock_wait = std::chrono::seconds(30);

// The same for a given layout, with the package's bounds.
std::expected<void, std::string> install_release_package_at(
    const InstallLayout& layout, int package, const std::string& version, const PackageLimits& limits = {},
    std::chrono::milliseconds lock_wait = install_lock_wait, std::stop_token ending = {});

// The same for a package file named by its path.
std::expected<void, std::string>
install_release_package_at(const InstallLayout& layout, const std::filesystem::path& package,
                           const std::string& version, const PackageLimits& limits = {},
                           std::chrono::milliseconds lock_wait = install_lock_wait,
                           std::stop_token ending = {});

// Makes `versions/<version>` the version that starts: a new link renamed over `current`, then the folder
// flushed.
std::expected<void, std::string> switch_current(const InstallLayout& layout, const std::string& version);

} // namespace webshell
