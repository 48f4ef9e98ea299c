#pragma once

#include <string>
#include <vector>

namespace kestmor {

// The watcher that an update's restart leaves behind (webshell::start_start_watcher): `args` are
// `<program> --await-start -- <restart arguments>`, the pipe is descriptor 3 and the restarted process's
// descriptor 4. Runs without a display or a window. When the new version confirms its start, or the restart
// did not happen, it ends. When the new version ends or hangs without confirming, it is stopped, `current`
// names this (the previous) version again, one line on standard error says so, and this version is started
// again with the restart arguments; it tells the user once it runs. Answers the exit status when it does not
// exec.
int watch_new_version_start(const std::vector<std::string>& args);

// Whether the command line starts the watcher.
bool is_start_watch_request(const std::vector<std::string>& args);

} // namespace kestmor
