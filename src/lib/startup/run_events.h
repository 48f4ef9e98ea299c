#pragma once

#include "webshell/core/run_event.h"

namespace webshell {
class App;
}

namespace kestmor {

// The loop's run events for the whole life of the process, on the main thread: Exit stops every agent
// process, Reopen brings the main window forward, Ready (setup done) finishes a start after an update;
// anything else, an exit request included, passes.
void handle_run_event(webshell::App& app, const webshell::RunEvent& event);

} // namespace kestmor
