#pragma once

#include "webshell/linux/file_descriptor.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

namespace webshell {

// Several instances of the program (one per display) share one install: an install in one and the clean-up
// at the start of another must not interleave, or the clean-up removes a version that the install is about
// to switch `current` to. Each holds this lock, an flock on the install folder itself, while it changes
// what is in the folder. It is released with its owner, also when the process dies.
class InstallLock {
public:
    // Takes the lock on `root`, waiting up to `wait` while another process holds it. The error says why it
    // could not be taken, for the user.
    static std::expected<InstallLock, std::string> take(const std::filesystem::path& root,
                                                        std::chrono::milliseconds wait);

private:
    explicit InstallLock(FileDescriptor folder) : m_folder(std::move(folder)) {}

    FileDescriptor m_folder;
};

} // namespace webshell
