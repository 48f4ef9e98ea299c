/*
 * Locates node on the search path and checks its major version, turning each failure into the
 * short code the page shows.
 */
#include "computer/agent_node.h"

#include "computer/find_executable.h"
#include "computer/node_major_version.h"

namespace kestmor {

std::expected<std::filesystem::path, std::string> find_agent_node(std::string_view search_path,
                                                                  std::stop_token stop) {
    auto node = find_executable("node", search_path);
    if (!node) {
        return std::unexpected("node-missing");
    }
    const auto major = node_major_version(*node, node_version_time_limit, std::move(stop));
    // A version that cannot be read counts as too old, so both cases give "node-old".
    if (!major || *major < min_node_major_version) {
        return std::unexpected("node-old");
    }
    return *std::move(node);
}

} // namespace kestmor
