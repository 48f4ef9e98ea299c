#include "webshell/linux/atomic_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace webshell {
namespace {

std::string failure(std::string_view step, int error_number) {
    return std::string(step) + ": " + std::strerror(error_number);
}

// A descriptor closed with its owner, for the early returns below.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int get() const { return m_fd; }
    // Closes now and answers the close's own result, which reports a write that failed late.
    int close() { return ::close(std::exchange(m_fd, -1)); }

private:
    int m_fd;
};

bool write_all(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t count = ::write(fd, contents.data(), contents.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        contents.remove_prefix(std::size_t(count));
    }
    return true;
}

// Creates a new, uniquely named file beside `path` with the permission bits `mode`, which the system cuts by
// the process's file-creation mask as for any file the program makes; answers the descriptor and fills in
// the name. A temporary file made with mkstemp would get 0600 and need a chmod, which knows no mask.
int create_temporary(const std::filesystem::path& path, std::filesystem::perms mode, std::string& name) {
    static constexpr std::string_view letters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = path.string() + '.';
        for (int index = 0; index < 8; ++index) {
            name += letters[pick(random)];
        }
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode));
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

} // namespace

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view contents,
                                                       std::filesystem::perms mode) {
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::error_code created_error;
    std::filesystem::create_directories(folder, created_error);
    if (created_error) {
        return std::unexpected("create " + folder.string() + ": " + created_error.message());
    }
    std::string temporary;
    Descriptor file(create_temporary(path, mode, temporary));
    if (file.get() < 0) {
        return std::unexpected(failure("create a temporary file", errno));
    }
    // From here on a failure leaves no temporary file behind.
    const auto fail = [&](std::string_view step, int error_number) -> std::expected<void, std::string> {
        ::unlink(temporary.c_str());
        return std::unexpected(failure(step, error_number));
    };
    if (!write_all(file.get(), contents)) {
        return fail("write", errno);
    }
    if (::fsync(file.get()) != 0) {
        return fail("fsync", errno);
    }
    if (file.close() != 0) {
        return fail("close", errno);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        return fail("rename", errno);
    }
    // The new name lives in the folder: until the folder reaches the disk, a crash may bring the old file
    // back.
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0 || ::fsync(directory.get()) != 0) {
        return std::unexpected(failure("fsync of the folder", errno));
    }
    return {};
}

std::expected<std::optional<std::string>, std::string> read_whole_file(const std::filesystem::path& path) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::optional<std::string>();
        }
        return std::unexpected(failure("open", errno));
    }
    std::string contents;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count == 0) {
            return contents;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(failure("read", errno));
        }
        contents.append(buffer, std::size_t(count));
    }
}

} // namespace webshell
