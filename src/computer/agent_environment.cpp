/*
 * Builds the agent's environment from this process's environ by dropping PATH and the three agent
 * flags wherever they appear, then appending fresh values for them at the end.
 */
#include "computer/agent_environment.h"

#include <algorithm>
#include <array>

extern char** environ;

namespace kestmor {
namespace {

constexpr std::array<std::string_view, 3> agent_flags = {"KESTMOR_NO_UPDATE_CHECK", "KESTMOR_NO_ANIMATION",
                                                         "KESTMOR_DESKTOP"};

bool is_set_by_us(std::string_view entry) {
    // With no "=", find gives npos and the whole entry is taken as the name.
    const auto name = entry.substr(0, entry.find('='));
    return name == "PATH" || std::ranges::find(agent_flags, name) != agent_flags.end();
}

} // namespace

std::vector<std::string> agent_environment(std::string_view search_path) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (!is_set_by_us(*entry)) {
            entries.emplace_back(*entry);
        }
    }
    entries.push_back("PATH=" + std::string(search_path));
    for (const auto flag : agent_flags) {
        entries.push_back(std::string(flag) + "=1");
    }
    return entries;
}

} // namespace kestmor
