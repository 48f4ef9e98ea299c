#pragma once

#include <string_view>

namespace webshell {
class App;
}

namespace kestmor {

// Hands one event (its compact JSON text) of the folder's agent to the Computer page's hook, when the
// window `computer` exists. Callable from any thread and never waits for the main thread: events queue up
// in arrival order, and one evaluation on the main thread takes all that have come since the last one, so
// that a fast agent costs the page one script per turn of the main loop, not one per event.
void send_to_computer_page(webshell::App& app, std::string_view event_json, std::string_view folder);

} // namespace kestmor
