#include "lib/quick/quick_window.h"

#include "lib/quick/quick_window_position.h"
#include "shared/window_labels.h"
#include "webshell/core/app.h"

namespace kestmor {
namespace {

// The quick window's size when it cannot be asked: its size as created.
constexpr webshell::PhysicalSize fallback_size{680, 156};

// On the monitor under the pointer; on Wayland, where no client learns where the pointer is, the shell
// answers a point on the monitor the user works on.
void place_on_monitor(webshell::App& app, webshell::Window& window) {
    const auto cursor = app.cursor_position();
    if (!cursor) {
        return;
    }
    const auto monitor = app.monitor_from_point(cursor->x, cursor->y);
    if (!monitor || !*monitor) {
        return;
    }
    const auto size = window.outer_size();
    (void)window.set_position(
        quick_window_position(app.window_positions(), **monitor, size ? *size : fallback_size));
}

} // namespace

void show_quick_window(webshell::App& app) {
    const auto window = app.window(quick_label);
    if (!window) {
        return;
    }
    place_on_monitor(app, *window);
    (void)window->show();
    (void)window->focus();
    (void)window->eval("window.__quickShown && window.__quickShown()");
}

void hide_quick_window(webshell::App& app) {
    if (const auto window = app.window(quick_label)) {
        (void)window->hide();
    }
}

} // namespace kestmor
