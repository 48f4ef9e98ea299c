#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

namespace kestmor {

// The oldest major version of Node.js that runs the agent.
inline constexpr std::uint32_t min_node_major_version = 20;

// The node that runs the agent: the first `node` on the search path, asked for its version. Fails with the
// short code the Computer page knows: "node-missing" when there is none, "node-old" when it gives no version
// (it cannot be run, hangs or prints something else) or one below 20, and also when `stop` is asked for
// first. Runs node: never on the UI thread.
std::expected<std::filesystem::path, std::string> find_agent_node(std::string_view search_path,
                                                                  std::stop_token stop = {});

} // namespace kestmor
