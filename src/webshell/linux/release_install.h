#pragma once

#include "webshell/linux/install_layout.h"
#include "webshell/linux/package_archive.h"

#include <expected>
#include <filesystem>
#include <string>

namespace webshell {

// Installs an update package (a compressed tar archive of one version's tree) beside the running version
// and makes it the one that starts: unpacked into a fresh folder, checked (the executable is there and may
// be run), renamed to `versions/<version>/`, then `current` switched to it with one rename. The running
// version's folder stays. A crash at any point leaves `current` naming a whole version, the old or the new.
// The error is a text for the user.
std::expected<void, std::string> install_release_package(const std::filesystem::path& package,
                                                         const std::string& version);

// The same for a given layout, with the package's bounds.
std::expected<void, std::string> install_release_package_at(const InstallLayout& layout,
                                                            const std::filesystem::path& package,
                                                            const std::string& version,
                                                            const PackageLimits& limits = {});

} // namespace webshell
