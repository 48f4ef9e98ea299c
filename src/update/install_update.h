#pragma once

namespace webshell {
class App;
}

namespace kestmor {

// The install task: asks for the pending release once more, downloads, verifies and installs it and has the
// program end and restart into it; with nothing pending it runs a manual check instead. At most one runs at a
// time: a task that finds another working ends at once. Waits for the network: run it on a blocking thread
// of the async runtime.
void install_update(webshell::App& app);

// Starts install_update on a blocking thread of the async runtime and returns at once.
void start_install_update(webshell::App& app);

} // namespace kestmor
