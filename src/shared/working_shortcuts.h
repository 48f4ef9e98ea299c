#pragma once

#include "webshell/core/app.h"

#include <string>

namespace kestmor {

// The global shortcuts as the user reads them ("Ctrl+Alt+Space"), kept by the app once they are registered.
// One that the desktop refused is empty, so that no window or menu names keys that do nothing; both are
// emptied on the main thread when the session turns out not to make them global.
struct WorkingShortcuts {
    std::string main_window;
    std::string quick_window;
};

// The quick window's shortcut as pages show it: empty when it does not work or is not registered yet.
inline std::string quick_shortcut_text(const webshell::App& app) {
    const auto* working = app.try_state<WorkingShortcuts>();
    return working ? working->quick_window : std::string();
}

} // namespace kestmor
