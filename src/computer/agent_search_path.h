#pragma once

#include <string>

namespace kestmor {

// The search path for finding node and for the agent's PATH, built anew on every call: the login shell's
// PATH, this program's own PATH, the usual system folders, the newest-named nvm installation and volta's
// folder, without empty or repeated entries, joined with ":". Runs the login shell: never call it on the UI
// thread.
std::string agent_search_path();

} // namespace kestmor
