#pragma once

#include <stop_token>
#include <string>

namespace kestmor {

// The search path for finding node and for the agent's PATH, built anew on every call: the login shell's
// PATH, this program's own PATH, the usual system folders, the newest-named nvm installation and volta's
// folder, without empty or repeated entries, joined with ":". Runs the login shell: never call it on the UI
// thread. A stop asked for through `stop` ends the login shell at once; its PATH is then left out.
std::string agent_search_path(std::stop_token stop = {});

} // namespace kestmor
