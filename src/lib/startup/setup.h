#pragma once

#include "lib/windows/window_settings.h"

#include <expected>
#include <string>

namespace webshell {
class App;
}

namespace kestmor {

// The setup step, run once when the event loop is first ready: the UI language, the agent script's place,
// the main window on the start page (or the launch link's route) and the hidden quick window. A window that
// cannot be created ends setup with that error, and with it the program.
std::expected<void, std::string> setup_app(webshell::App& app, StartVisibility visibility);

} // namespace kestmor
