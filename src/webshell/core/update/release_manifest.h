#pragma once

#include "webshell/core/semantic_version.h"
#include "webshell/core/services/updater.h"

#include <cstddef>
#include <string_view>

namespace webshell {

// The release manifest is small: a version, and per platform a package address and a signature file's text.
inline constexpr std::size_t release_manifest_max_bytes = std::size_t{256} << 10;
inline constexpr std::size_t release_signature_max_bytes = std::size_t{16} << 10;
// A version longer than this is not one that anybody releases, and it names a folder on disk.
inline constexpr std::size_t release_version_max_bytes = 64;

// The platform entry this build installs.
inline constexpr std::string_view release_platform = "linux-x86_64";
// What a package's file name begins with.
inline constexpr std::string_view release_package_name = "kestmor";

// Reads a release manifest, {"version": "...", "platforms": {"<platform>": {"url": "https://...",
// "signature": "..."}}}, against the running version: a release only when its version is higher (semantic
// version precedence), no release when it is equal or lower, a failure with a display text when the
// manifest is not such a document. The version of a release is a plain semantic version, fit to name a
// folder; the package address is an absolute https URL without credentials.
UpdateCheck read_release_manifest(std::string_view manifest_text, const SemanticVersion& running_version,
                                  std::string_view platform = release_platform);

} // namespace webshell
