#include "lib/quick/quick_window.h"

#include "shared/window_labels.h"
#include "webshell/core/app.h"

#include <cstdint>

namespace kestmor {
namespace {

// The quick window's width when it cannot be asked: its width as created.
constexpr std::int32_t fallback_width = 680;

// Where the quick window goes on a monitor: centred across, its top a quarter of the height down. Signed
// 32-bit arithmetic, each division truncating toward zero.
webshell::PhysicalPosition quick_window_position(const webshell::Monitor& monitor, std::int32_t width) {
    return {monitor.position.x + (monitor.size.width - width) / 2,
            monitor.position.y + monitor.size.height / 4};
}

void place_under_pointer(webshell::App& app, webshell::Window& window) {
    const auto cursor = app.cursor_position();
    if (!cursor) {
        return;
    }
    const auto monitor = app.monitor_from_point(cursor->x, cursor->y);
    if (!monitor || !*monitor) {
        return;
    }
    const auto size = window.outer_size();
    const std::int32_t width = size ? size->width : fallback_width;
    (void)window.set_position(quick_window_position(**monitor, width));
}

} // namespace

void show_quick_window(webshell::App& app) {
    const auto window = app.window(quick_label);
    if (!window) {
        return;
    }
    place_under_pointer(app, *window);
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
