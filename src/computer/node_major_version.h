#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>

namespace kestmor {

// How long `node --version` may take; a node that hangs is killed and has no version.
inline constexpr std::chrono::seconds node_version_time_limit{5};

// The major version that the node executable at `path` prints for --version ("v20.11.1" gives 20); none
// when it cannot be run, does not end within `limit`, prints no such number, or `stop` is asked for first.
// Blocks for up to `limit`: never call it on the UI thread.
std::optional<std::uint32_t> node_major_version(const std::filesystem::path& path,
                                                std::chrono::milliseconds limit = node_version_time_limit,
                                                std::stop_token stop = {});

} // namespace kestmor
