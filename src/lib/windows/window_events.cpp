#include "lib/windows/window_events.h"

#include "computer/drag_drop_hooks.h"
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
    case webshell::WindowEventKind::drag_entered:
    case webshell::WindowEventKind::drag_left:
    case webshell::WindowEventKind::file_drop:
        // Only the Computer window takes files; it listens to its own drags for the whole run.
        if (window.label() == computer_label) {
            on_drag_drop(window, event);
        }
        break;
    default:
        break;
    }
}

} // namespace kestmor
