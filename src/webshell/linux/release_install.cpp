#include "webshell/linux/release_install.h"

#include "webshell/core/quoted_text.h"
#include "webshell/core/update/release_manifest.h"
#include "webshell/linux/file_descriptor.h"
#include "webshell/linux/install_lock.h"
#include "webshell/linux/program_check.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace webshell {
namespace {

std::string errno_text(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// The version names a folder: no separators, no dot files, nothing that a shell or a path would read
// differently.
bool is_folder_name(const std::string& version) {
    if (version.empty() || version.size() > 128 || version.front() == '.') {
        return false;
    }
    for (const char c : version) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           c == '.' || c == '-' || c == '+' || c == '_';
        if (!plain) {
            return false;
        }
    }
    return true;
}

// A temporary name in the install folder, left behind only by a crash; the next start removes it.
std::expected<std::filesystem::path, std::string> make_staging_folder(const std::filesystem::path& root) {
    std::string name = (root / ".incoming-XXXXXX").string();
    if (!::mkdtemp(name.data())) {
        return std::unexpected(errno_text("cannot make a folder in " + root.string()));
    }
    ::chmod(name.c_str(), 0755);
    return std::filesystem::path(name);
}

std::expected<void, std::string> check_executable(const std::filesystem::path& folder,
                                                  const std::filesystem::path& executable) {
    struct stat info {};
    const auto path = folder / executable;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::unexpected("the package holds no program at " + executable.string());
    }
    if ((info.st_mode & S_IXUSR) == 0) {
        return std::unexpected("the package's program " + executable.string() + " is not executable");
    }
    return {};
}

// The tree must say which version it is: a package made for another version, offered under this version's
// number, is refused.
std::expected<void, std::string> check_declared_version(const std::filesystem::path& folder,
                                                        const std::string& version) {
    const auto path = folder / declared_version_file;
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (!file.is_open() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::unexpected("the package does not declare its version (no file " +
                               declared_version_file.string() + ")");
    }
    // A version and a line feed; anything much longer declares no version.
    std::string declared(release_version_max_bytes + 2, '\0');
    const auto got = ::read(file.get(), declared.data(), declared.size());
    if (got < 0) {
        return std::unexpected(errno_text("cannot read " + path.string()));
    }
    declared.resize(static_cast<std::size_t>(got));
    if (declared.ends_with('\n')) {
        declared.pop_back();
    }
    if (declared != version) {
        return std::unexpected("the package declares version " + quoted_for_display(declared) +
                               ", not the release's version " + version);
    }
    return {};
}

std::expected<void, std::string> flush_path(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.is_open() || ::fsync(fd.get()) != 0) {
        return std::unexpected(errno_text("cannot flush " + path.string()));
    }
    return {};
}

// Everything unpacked reaches the disk before a name points at it. File by file, and not the whole file
// system: only our own data is waited for, and a stop (the program is ending) ends the wait between files.
std::expected<void, std::string> flush_tree(const std::filesystem::path& folder,
                                            const std::stop_token& ending) {
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (ending.stop_requested()) {
            return std::unexpected(std::string(package_unpack_stopped_text));
        }
        if (entry->is_symlink(error) || !(entry->is_regular_file(error) || entry->is_directory(error))) {
            continue;
        }
        if (auto flushed = flush_path(entry->path()); !flushed) {
            return flushed;
        }
    }
    if (error) {
        return std::unexpected("cannot flush " + folder.string() + ": " + error.message());
    }
    return flush_path(folder);
}

// The lock, waited for in short steps so that a stop (the program is ending) ends the wait.
std::expected<InstallLock, std::string>
take_lock(const std::filesystem::path& root, std::chrono::milliseconds wait, const std::stop_token& ending) {
    constexpr std::chrono::milliseconds step{100};
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        auto lock = InstallLock::take(root, std::clamp(left, std::chrono::milliseconds(0), step));
        if (lock || left <= step) {
            return lock;
        }
        if (ending.stop_requested()) {
            return std::unexpected(std::string(package_unpack_stopped_text));
        }
    }
}

std::expected<void, std::string> flush_folder(const std::filesystem::path& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.is_open() || ::fsync(fd.get()) != 0) {
        return std::unexpected(errno_text("cannot flush " + folder.string()));
    }
    return {};
}

// Puts the unpacked tree at `versions/<version>`. A folder of that name already there is swapped out in one
// step, so `current` never names a missing or partial folder even when it names that one.
std::expected<void, std::string> move_into_place(const InstallLayout& layout,
                                                 const std::filesystem::path& staging,
                                                 const std::string& version) {
    const auto target = layout.versions() / version;
    if (::mkdir(layout.versions().c_str(), 0755) != 0 && errno != EEXIST) {
        return std::unexpected(errno_text("cannot make " + layout.versions().string()));
    }
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return flush_folder(layout.versions());
    }
    if (errno != EEXIST) {
        return std::unexpected(errno_text("cannot move the new version to " + target.string()));
    }
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
        return std::unexpected(errno_text("cannot replace " + target.string()));
    }
    // The staging name now holds the folder that was replaced.
    std::error_code ignored;
    std::filesystem::remove_all(staging, ignored);
    return flush_folder(layout.versions());
}

} // namespace

std::expected<void, std::string> switch_current(const InstallLayout& layout, const std::string& version) {
    const auto link_target = std::filesystem::path("versions") / version;
    std::string temporary = (layout.root / ".current-").string() + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(link_target.c_str(), temporary.c_str()) != 0) {
        return std::unexpected(errno_text("cannot make a link in " + layout.root.string()));
    }
    if (::rename(temporary.c_str(), layout.current().c_str()) != 0) {
        const auto error = errno_text("cannot switch " + layout.current().string());
        ::unlink(temporary.c_str());
        return std::unexpected(error);
    }
    return flush_folder(layout.root);
}

std::expected<void, std::string> install_release_package_at(const InstallLayout& layout, int package,
                                                            const std::string& version,
                                                            const PackageLimits& limits,
                                                            std::chrono::milliseconds lock_wait,
                                                            std::stop_token ending) {
    if (!is_folder_name(version)) {
        return std::unexpected("the release's version \"" + version + "\" cannot name a folder");
    }
    if (version == layout.running_version) {
        return std::unexpected("version " + version + " is the one running");
    }
    // From the first folder made to the switch, no other instance's clean-up may remove what is made.
    const auto lock = take_lock(layout.root, lock_wait, ending);
    if (!lock) {
        return std::unexpected(lock.error());
    }
    auto staging = make_staging_folder(layout.root);
    if (!staging) {
        return std::unexpected(staging.error());
    }
    auto installed = [&]() -> std::expected<void, std::string> {
        if (auto unpacked = unpack_package(package, *staging, limits, ending); !unpacked) {
            return unpacked;
        }
        if (auto checked = check_executable(*staging, layout.executable); !checked) {
            return checked;
        }
        if (auto declared = check_declared_version(*staging, version); !declared) {
            return declared;
        }
        // The new program must start and know itself as the version it is installed as, before `current`
        // may name it.
        if (auto starts =
                check_program_version(*staging / layout.executable, version, program_check_limit, ending);
            !starts) {
            return starts;
        }
        if (auto flushed = flush_tree(*staging, ending); !flushed) {
            return flushed;
        }
        if (auto moved = move_into_place(layout, *staging, version); !moved) {
            return moved;
        }
        return switch_current(layout, version);
    }();
    if (!installed) {
        std::error_code ignored;
        std::filesystem::remove_all(*staging, ignored);
    }
    return installed;
}

std::expected<void, std::string>
install_release_package_at(const InstallLayout& layout, const std::filesystem::path& package,
                           const std::string& version, const PackageLimits& limits,
                           std::chrono::milliseconds lock_wait, std::stop_token ending) {
    FileDescriptor file(::open(package.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.is_open()) {
        return std::unexpected(errno_text("the package " + package.string() + " cannot be opened"));
    }
    return install_release_package_at(layout, file.get(), version, limits, lock_wait, std::move(ending));
}

std::expected<void, std::string> install_release_package(int package, const std::string& version,
                                                         std::stop_token ending) {
    auto layout = running_install_layout();
    if (!layout) {
        return std::unexpected(layout.error());
    }
    return install_release_package_at(*layout, package, version, {}, install_lock_wait, std::move(ending));
}

} // namespace webshell
