/*
 * Answers facts about this process and its user, each function on its own, read from /proc, the
 * environment and the password database; application_data_directory builds on home_directory when
 * XDG_DATA_HOME gives no absolute path.
 */
#include "webshell/linux/process_info.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace webshell {

std::vector<std::string> process_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> args;
    std::size_t start = 0;
    // The kernel ends each argument with a NUL, so "a\0b\0" gives {"a", "b"}: the loop stops when
    // start reaches the size, adding no empty last argument. A last argument without a NUL is
    // taken whole by the npos substring, and an unreadable or empty file gives no arguments.
    while (start < raw.size()) {
        const auto end = raw.find('\0', start);
        args.push_back(raw.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return args;
}

std::string current_directory() {
    std::error_code error;
    auto path = std::filesystem::current_path(error);
    return error ? std::string() : path.string();
}

std::optional<std::filesystem::path> home_directory() {
    if (const char* value = std::getenv("HOME"); value && value[0] != '\0') {
        return std::filesystem::path(value);
    }
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] != '\0') {
        return std::filesystem::path(entry->pw_dir);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> application_data_directory(std::string_view identifier) {
    // A relative XDG_DATA_HOME is ignored, as if it were unset.
    if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home && data_home[0] == '/') {
        return std::filesystem::path(data_home) / identifier;
    }
    const auto home = home_directory();
    if (!home) {
        return std::nullopt;
    }
    return *home / ".local" / "share" / identifier;
}

std::vector<std::filesystem::path> running_executables_of_this_user() {
    std::vector<std::filesystem::path> executables;
    const uid_t user = ::getuid();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        // Only numeric entries of /proc are processes.
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name.front()))) {
            continue;
        }
        struct stat owner {};
        // The owner of /proc/<pid> is the process's user; a process that ended since the listing
        // fails stat and is skipped.
        if (::stat(entry.path().c_str(), &owner) != 0 || owner.st_uid != user) {
            continue;
        }
        std::error_code unreadable;
        // The link cannot be read for some processes, for example kernel threads; those are left
        // out.
        auto executable = std::filesystem::read_symlink(entry.path() / "exe", unreadable);
        if (!unreadable) {
            executables.push_back(std::move(executable));
        }
    }
    return executables;
}

} // namespace webshell
