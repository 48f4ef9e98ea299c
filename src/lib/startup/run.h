#pragma once

#include "config/app_context.h"
#include "update/start_after_update.h"
#include "webshell/core/app.h"

#include <functional>
#include <string>
#include <vector>

namespace kestmor {

// The program's entry: reads the command line, builds the application with its services, shared state and
// handlers on the real backend, and runs the event loop. Answers the exit status once the loop has ended.
int run();

// The same on a given backend, with a given command line (the program path first), a given way of building
// the configuration and what the start brings from an update.
int run_with(webshell::Backend& backend, std::vector<std::string> args,
             const std::function<AppContext()>& build_context, StartAfterUpdate after_update = {});

// What the shell needs of the compiled-in configuration.
webshell::ShellConfig shell_config(const AppContext& context);

} // namespace kestmor
