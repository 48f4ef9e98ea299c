#include "lib/windows/window_events.h"

#include "shared/app_state.h"
#include "shared/window_labels.h"
#include "webshell/core/app.h"

namespace kestmor {

void handle_window_event(webshell::App& app, webshell::Window& window, webshell::WindowEvent& event) {
    switch (event.kind()) {
    case webshell::WindowEventKind::close_requested:
        if (window.label() != capture_label) {
            event.prevent_close();
            (void)window.hide();
        }
        break;
    case webshell::WindowEventKind::focus_lost:
        if (window.label() == quick_label) {
            // The lock is held only for the read, never across the hide.
            const bool capture_busy = app.state<SharedAppState>().lock()->capture_busy;
            if (!capture_busy) {
                (void)window.hide();
            }
        }
        break;
    default:
        break;
    }
}

} // namespace kestmor
