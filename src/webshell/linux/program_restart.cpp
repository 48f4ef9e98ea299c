#include "webshell/linux/program_restart.h"

#include "webshell/linux/exec_arguments.h"
#include "webshell/linux/install_layout.h"
#include "webshell/linux/start_confirmation.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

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

// The web views' processes end as their connections close; they need a moment.
constexpr std::chrono::seconds children_bound{2};

} // namespace

void collect_ended_children(std::chrono::steady_clock::duration bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (true) {
        const pid_t collected = ::waitpid(-1, nullptr, WNOHANG);
        if (collected > 0) {
            continue;
        }
        if (collected < 0 && errno == EINTR) {
            continue;
        }
        // No child left (ECHILD), or some still run: give those until the deadline.
        if (collected < 0 || std::chrono::steady_clock::now() >= deadline) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::expected<ProgramRestart, std::string> prepare_program_restart(const std::vector<std::string>& args) {
    auto layout = running_install_layout();
    if (!layout) {
        return std::unexpected(layout.error());
    }
    // This version's own program watches the new one start, and starts this version again if it does not.
    const auto watcher = layout->versions() / layout->running_version / layout->executable;
    return [program = layout->current() / layout->executable, watcher, args]() -> std::string {
        collect_ended_children(children_bound);
        std::vector<std::string> arguments = args;
        if (arguments.empty()) {
            arguments.push_back(program.string());
        }
        const auto argv = exec_arguments(arguments);
        auto confirmation = start_start_watcher(watcher, arguments);
        close_on_exec_above_standard();
        std::vector<std::string> environment;
        for (char** entry = environ; entry && *entry; ++entry) {
            environment.emplace_back(*entry);
        }
        if (confirmation) {
            // The one descriptor that the new program keeps.
            ::fcntl(confirmation->get(), F_SETFD, 0);
            environment.push_back(std::string(start_confirmation_variable) + "=" +
                                  std::to_string(confirmation->get()));
        }
        const auto envp = exec_arguments(environment);
        ::execve(program.c_str(), argv.data(), envp.data());
        const std::string error =
            "the new version cannot be started (" + program.string() + "): " + std::strerror(errno);
        if (confirmation) {
            tell_watcher_not_restarted(*confirmation);
        }
        return error;
    };
}

} // namespace webshell
