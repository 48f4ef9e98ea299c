#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>

namespace webshell {

// Bounds on what one update package may unpack to.
struct PackageLimits {
    std::uint64_t max_total_bytes = std::uint64_t(2) << 30;
    std::uint64_t max_entries = 100'000;
    // The longest entry name or link target, in bytes: the longest path the system takes.
    std::size_t max_name_bytes = 4096;
};

// What an unpack that was stopped (the program is ending) fails with.
inline constexpr const char* package_unpack_stopped_text = "the program is ending";

// Unpacks a gzip-compressed tar archive into `folder`, an existing empty folder. The whole archive is read
// and checked before anything is written: an entry with an absolute path or a ".." component, a link whose
// target leaves the folder or that other entries or links would go through, a hard link, a device, a fifo,
// a socket, a repeated path, a damaged or truncated archive, or more than the limits allow is refused with
// an error that names it. Unpacked files keep their owner's permission bits at most (no set-id bits, nothing
// writable by others); nothing is written outside `folder`. Names from the package appear in errors quoted
// and escaped. Once `ending` is requested the unpack gives up soon.
std::expected<void, std::string> unpack_package(const std::filesystem::path& package,
                                                const std::filesystem::path& folder,
                                                const PackageLimits& limits = {},
                                                std::stop_token ending = {});

// The same for a package already open (read from its start; the descriptor is not closed), so that what
// is unpacked is the very file that was verified, whatever happens to its name meanwhile.
std::expected<void, std::string> unpack_package(int package, const std::filesystem::path& folder,
                                                const PackageLimits& limits = {},
                                                std::stop_token ending = {});

} // namespace webshell
