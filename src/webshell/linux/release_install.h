#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace webshell {

// Installs a verified update package (a .tar.gz of one version's tree) as the version named, beside the
// running one, and makes it the current one. An error is a display text; the running version stays usable.
std::expected<void, std::string> install_release_package(const std::filesystem::path& package,
                                                         const std::string& version);

} // namespace webshell
