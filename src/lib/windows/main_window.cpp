#include "lib/windows/main_window.h"

#include "shared/window_labels.h"
#include "webshell/core/app.h"

namespace kestmor {

void show_main_window(webshell::App& app) {
    const auto window = app.window(main_label);
    if (!window) {
        return;
    }
    (void)window->unminimize();
    (void)window->show();
    (void)window->focus();
}

void toggle_main_window(webshell::App& app) {
    const auto window = app.window(main_label);
    if (!window) {
        return;
    }
    // A visibility query that gives no answer counts as hidden, so the window is shown.
    const auto visible = window->is_visible();
    if (!visible || !*visible) {
        show_main_window(app);
        return;
    }
    // A minimized window or one behind another program's window has no focus, so it comes forward too.
    const auto focused = window->is_focused();
    // Only a window that is both visible and focused is hidden; if the focus query gives no
    // answer, the window comes forward instead.
    if (focused && *focused) {
        (void)window->hide();
        return;
    }
    show_main_window(app);
}

void open_in_main(webshell::App& app, std::string_view url) {
    if (const auto window = app.window(main_label)) {
        if (const auto parsed = webshell::parse_url(url)) {
            (void)window->navigate(*parsed);
        }
    }
    // Runs even when the URL does not parse or the window is missing; show_main_window itself does
    // nothing when there is no window.
    show_main_window(app);
}

} // namespace kestmor
