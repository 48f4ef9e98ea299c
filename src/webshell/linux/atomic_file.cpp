#include "webshell/linux/atomic_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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
    std::string temporary = path.string() + ".XXXXXX";
    Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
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
    if (::fchmod(file.get(), mode_t(mode)) != 0) {
        return fail("chmod", errno);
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
