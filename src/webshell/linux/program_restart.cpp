#include "webshell/linux/program_restart.h"

#include "webshell/linux/install_layout.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace webshell {
namespace {

// Marks every descriptor above the standard three close-on-exec: the toolkit's own included, whatever
// flags they were opened with.
void close_on_exec_above_standard() {
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) {
        return;
    }
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder) {
        return;
    }
    const int own = ::dirfd(folder);
    while (const auto* entry = ::readdir(folder)) {
        const int fd = std::atoi(entry->d_name);
        if (fd > 2 && fd != own) {
            ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
        }
    }
    ::closedir(folder);
}

} // namespace

std::string restart_program(const std::vector<std::string>& args) {
    auto layout = running_install_layout();
    if (!layout) {
        return layout.error();
    }
    const auto program = layout->current() / layout->executable;
    std::vector<char*> argv;
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    if (argv.empty()) {
        argv.push_back(const_cast<char*>(program.c_str()));
    }
    argv.push_back(nullptr);
    close_on_exec_above_standard();
    ::execv(program.c_str(), argv.data());
    return "the new version cannot be started (" + program.string() + "): " + std::strerror(errno);
}

} // namespace webshell
