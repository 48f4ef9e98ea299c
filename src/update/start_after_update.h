#pragma once

#include "webshell/linux/start_confirmation.h"

#include <optional>
#include <string>

namespace webshell {
class App;
}

namespace kestmor {

// What this start brings from an update: the confirmation that a restarted new version owes its watcher, or
// the version that did not start when the watcher started this one again. Shared state of the application.
struct StartAfterUpdate {
    webshell::StartConfirmation confirmation;
    std::optional<std::string> failed_version;
};

// Once the program runs (its setup done, on the main thread): confirms the start to the watcher, tells the
// user of a version that did not start, and removes the versions that the running one replaced, which were
// kept until now so that a new version that fails can be replaced by the one before.
void finish_start_after_update(webshell::App& app);

} // namespace kestmor
