/*
 * Keeps downloaded update packages as uniquely named files in an owner-only cache folder, and
 * removes those that no download is using. create makes the folder, makes a package-XXXXXX.tar.gz
 * file and takes an exclusive flock on it through the descriptor the object keeps. write appends
 * to that file, and the destructor removes its name. remove_abandoned_downloads deletes package
 * files whose lock it can take without waiting, so files of running downloads in any process are
 * left alone.
 */
#include "webshell/linux/package_download_file.h"

#include "webshell/core/diagnostics.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace webshell {
namespace {

constexpr std::string_view file_prefix = "package-";
constexpr std::string_view file_suffix = ".tar.gz";

std::string errno_text(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Only names with this prefix and suffix are ever removed, so any other file in the folder is left
// alone.
bool is_package_file_name(std::string_view name) {
    return name.starts_with(file_prefix) && name.ends_with(file_suffix);
}

// Device and inode together identify one file, whatever name reaches it.
bool is_same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

struct FolderCloser {
    void operator()(DIR* folder) const { ::closedir(folder); }
};

} // namespace

std::expected<PackageDownloadFile, std::string>
PackageDownloadFile::create(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return std::unexpected("cannot make the download folder " + folder.string() + ": " + error.message());
    }
    // create_directories leaves an existing folder's mode as it is, so the mode is set on every
    // call.
    if (::chmod(folder.c_str(), 0700) != 0) {
        return std::unexpected(errno_text("cannot protect the download folder " + folder.string()));
    }
    // mkostemps replaces the six X's and keeps the suffix whose length it is given, giving a name
    // such as package-a1B2c3.tar.gz.
    std::string path = (folder / (std::string(file_prefix) + "XXXXXX" + std::string(file_suffix))).string();
    FileDescriptor file(::mkostemps(path.data(), static_cast<int>(file_suffix.size()), O_CLOEXEC));
    if (!file.is_open()) {
        return std::unexpected(errno_text("cannot make a download file in " + folder.string()));
    }
    // A clean-up that took the lock in the moment before may have removed the name; the open file is all
    // the download needs.
    while (::flock(file.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return std::unexpected(errno_text("cannot lock the download file " + path));
        }
    }
    return PackageDownloadFile(std::filesystem::path(path), std::move(file));
}

PackageDownloadFile::PackageDownloadFile(std::filesystem::path path, FileDescriptor file)
    : m_path(std::move(path)), m_file(std::move(file)) {}

// Emptying the moved-from path keeps its destructor from unlinking the file that the new object
// owns.
PackageDownloadFile::PackageDownloadFile(PackageDownloadFile&& other) noexcept
    : m_path(std::exchange(other.m_path, {})), m_file(std::move(other.m_file)) {}

PackageDownloadFile::~PackageDownloadFile() {
    // A clean-up may have removed the name already.
    if (!m_path.empty() && ::unlink(m_path.c_str()) != 0 && errno != ENOENT) {
        report(errno_text("cannot remove the download " + m_path.string()));
    }
}

std::expected<void, std::string> PackageDownloadFile::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        // Loops until every byte is written, trimming the span by whatever each call wrote.
        const ssize_t written = ::write(m_file.get(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A zero return also counts as failure, so the loop cannot spin without progress.
        if (written <= 0) {
            return std::unexpected(errno_text("cannot write the download file"));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

std::filesystem::path update_download_folder(std::string_view identifier) {
    std::filesystem::path cache_home;
    // A relative or empty value is ignored: XDG_CACHE_HOME=cache falls back to $HOME/.cache.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/') {
        cache_home = cache;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        cache_home = std::filesystem::path(home) / ".cache";
    } else {
        // With neither variable usable, the empty path makes remove_abandoned_downloads do
        // nothing.
        return {};
    }
    return cache_home / identifier / "updates";
}

void remove_abandoned_downloads(const std::filesystem::path& folder) {
    if (folder.empty()) {
        return;
    }
    const std::unique_ptr<DIR, FolderCloser> listing(::opendir(folder.c_str()));
    if (!listing) {
        if (errno != ENOENT) {
            report(errno_text("cannot read the download folder " + folder.string()));
        }
        return;
    }
    const int folder_fd = ::dirfd(listing.get());
    while (const auto* entry = ::readdir(listing.get())) {
        const std::string_view name = entry->d_name;
        if (!is_package_file_name(name)) {
            continue;
        }
        FileDescriptor file(
            ::openat(folder_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (!file.is_open()) {
            report(errno_text("cannot open the abandoned download " + (folder / name).string()));
            continue;
        }
        // Held by a download of this or another instance: not abandoned.
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        // The lock may be on a file whose name was replaced after readdir listed it. The name is
        // removed only while it still refers to the file that was locked.
        struct stat locked {};
        struct stat named {};
        if (::fstat(file.get(), &locked) != 0 ||
            ::fstatat(folder_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !is_same_file(locked, named)) {
            continue;
        }
        // The lock is still held during the unlink, so no download can take this file between the
        // checks and its removal.
        if (::unlinkat(folder_fd, entry->d_name, 0) != 0) {
            report(errno_text("cannot remove the abandoned download " + (folder / name).string()));
        }
    }
}

} // namespace webshell
