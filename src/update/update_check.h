#pragma once

namespace webshell {
class App;
}

namespace kestmor {

// Whether the user asked for a check (the update item with nothing pending) or the update loop runs it.
enum class CheckKind { periodic, manual };

// One check for a newer release, with its effects: the pending version, the tray item's text, the page
// signal and the notifications. Waits for the network: run it on the async runtime, never on the main
// thread. It never installs anything.
void check_for_update(webshell::App& app, CheckKind kind);

} // namespace kestmor
