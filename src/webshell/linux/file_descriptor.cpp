#include "webshell/linux/file_descriptor.h"

#include <unistd.h>

namespace webshell {

void FileDescriptor::reset(int fd) noexcept {
    if (m_fd >= 0) {
        // Linux releases the descriptor even when close reports EINTR, so it is never retried.
        ::close(m_fd);
    }
    m_fd = fd;
}

} // namespace webshell
