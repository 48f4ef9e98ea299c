/*
 * Maps the event loop's run events to the program's responses: ending agent sessions, showing the
 * main window or finishing an update start.
 */
#include "lib/startup/run_events.h"

#include "computer/session_registry.h"
#include "lib/windows/main_window.h"
#include "update/start_after_update.h"

namespace kestmor {

void handle_run_event(webshell::App& app, const webshell::RunEvent& event) {
    switch (event.kind) {
    case webshell::RunEventKind::exit:
        stop_all_sessions();
        break;
    case webshell::RunEventKind::reopen:
        show_main_window(app);
        break;
    case webshell::RunEventKind::ready:
        finish_start_after_update(app);
        break;
    // Every other event kind is ignored.
    default:
        break;
    }
}

} // namespace kestmor
