#pragma once

#include "webshell/linux/file_descriptor.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace test_support {

// Whether the process exists in any state, a zombie that nobody has reaped included.
inline bool process_exists(pid_t id) {
    return std::filesystem::exists("/proc/" + std::to_string(id));
}

// The whole text of a file under /proc, or what could be read of it. A process that ends while its files are
// read makes the read fail (ESRCH), which a stream would throw from; here it only ends the text.
inline std::string read_process_file(const std::filesystem::path& path) {
    std::string text;
    const webshell::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.is_open()) {
        return text;
    }
    char buffer[4096];
    for (ssize_t got; (got = ::read(file.get(), buffer, sizeof buffer)) > 0;) {
        text.append(buffer, std::size_t(got));
    }
    return text;
}

// Whether the process exists and has not ended: a zombie has ended, whoever is still to reap it.
inline bool process_alive(pid_t id) {
    const std::string line = read_process_file("/proc/" + std::to_string(id) + "/stat");
    if (line.empty()) {
        return false;
    }
    // The state follows the command name, which is in parentheses and may hold any character.
    const auto name_end = line.rfind(')');
    return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] != 'Z';
}

// Waits up to `limit` for `done` to hold, checking every few milliseconds.
template <class Condition>
bool eventually(Condition done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace test_support
