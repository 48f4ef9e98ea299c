#pragma once

#include "webshell/linux/file_descriptor.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace webshell {

// The file an update package is downloaded into, in the download folder, removed when it is done with. It
// stays open and locked (flock) while it lives: the package is verified as it is written and installed
// from the same descriptor, never again by its name, and the lock tells another instance's clean-up that
// the file is in use.
class PackageDownloadFile {
public:
    // Makes the folder (0700: nobody else may put or change a package there) and a fresh file in it.
    static std::expected<PackageDownloadFile, std::string> create(const std::filesystem::path& folder);

    PackageDownloadFile(PackageDownloadFile&& other) noexcept;
    PackageDownloadFile& operator=(PackageDownloadFile&&) = delete;
    ~PackageDownloadFile();

    const std::filesystem::path& path() const { return m_path; }
    // Open for reading and writing; readers seek to the start themselves.
    int descriptor() const { return m_file.get(); }

    std::expected<void, std::string> write(std::span<const std::uint8_t> bytes);

private:
    PackageDownloadFile(std::filesystem::path path, FileDescriptor file);

    std::filesystem::path m_path;
    FileDescriptor m_file;
};

// Where packages are downloaded to: $XDG_CACHE_HOME/<identifier>/updates when XDG_CACHE_HOME is an
// absolute path, else $HOME/.cache/<identifier>/updates; none without a home directory.
std::filesystem::path update_download_folder(std::string_view identifier);

// Removes what downloads that never finished left in the folder (a program killed between the download
// and the restart leaves its package, up to a gigabyte): every package file that no running download
// holds. Failures go to standard error. Takes as long as the disk: never call it on the main thread.
void remove_abandoned_downloads(const std::filesystem::path& folder);

} // namespace webshell
