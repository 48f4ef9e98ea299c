/*
 * Answers the path of each entry of a folder joined with "bin". A listing error ends the loop
 * quietly and keeps what was already collected.
 */
#include "computer/collect_bin_dirs.h"

#include <system_error>

namespace kestmor {

std::vector<std::filesystem::path> collect_bin_dirs(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> bin_dirs;
    std::error_code error;
    std::filesystem::directory_iterator entry(folder, error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        bin_dirs.push_back(entry->path() / "bin");
    }
    return bin_dirs;
}

} // namespace kestmor
