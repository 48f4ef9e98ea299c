#include "lib/windows/capture_origins.h"

#include "lib/quick/quick_window.h"
#include "shared/window_labels.h"
#include "webshell/core/app.h"

namespace kestmor {
namespace {

// Brings the Computer window forward when it exists; creating it belongs to the Computer subsystem.
void bring_computer_window_forward(webshell::App& app) {
    if (const auto window = app.window(computer_label)) {
        (void)window->show();
        (void)window->unminimize();
        (void)window->focus();
    }
}

} // namespace

CaptureOrigins program_capture_origins() {
    return {.show_quick_window = show_quick_window, .open_computer_window = bring_computer_window_forward};
}

} // namespace kestmor
