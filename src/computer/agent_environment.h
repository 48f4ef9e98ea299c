#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestmor {

// The agent's environment as "NAME=value" entries: this program's own, with PATH set to `search_path` and
// KESTMOR_NO_UPDATE_CHECK, KESTMOR_NO_ANIMATION and KESTMOR_DESKTOP set to "1", each of them replacing any
// entry of that name. Every other entry passes unchanged and in its order.
std::vector<std::string> agent_environment(std::string_view search_path);

} // namespace kestmor
