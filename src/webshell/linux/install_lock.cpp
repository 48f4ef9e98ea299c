/*
 * Takes an exclusive flock on the install folder by polling a non-blocking attempt until it
 * succeeds or the deadline passes. It then hands the open descriptor to an InstallLock, which
 * holds the lock through that descriptor.
 */
#include "webshell/linux/install_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>

namespace webshell {

std::expected<InstallLock, std::string> InstallLock::take(const std::filesystem::path& root,
                                                          std::chrono::milliseconds wait) {
    // O_DIRECTORY makes a root that is not a folder fail here. O_CLOEXEC keeps the descriptor, and
    // so the lock, out of programs started with exec.
    FileDescriptor folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.is_open()) {
        return std::unexpected("cannot open the install folder " + root.string() + ": " +
                               std::strerror(errno));
    }
    // Polled rather than waited for in the kernel, so that the wait has its bound.
    constexpr auto poll_interval = std::chrono::milliseconds(50);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // With `wait` of zero, a busy lock fails after a single try, since the deadline has already
    // been reached.
    while (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            // An interrupted attempt is retried at once, without checking the deadline.
            continue;
        }
        if (errno != EWOULDBLOCK) {
            return std::unexpected("cannot lock the install folder " + root.string() + ": " +
                                   std::strerror(errno));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::unexpected("another instance of the program is changing the install folder " +
                                   root.string());
        }
        std::this_thread::sleep_for(poll_interval);
    }
    return InstallLock(std::move(folder));
}

} // namespace webshell
