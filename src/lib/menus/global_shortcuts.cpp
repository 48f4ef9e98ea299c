#include "lib/menus/global_shortcuts.h"

#include "lib/quick/quick_window.h"
#include "lib/windows/main_window.h"
#include "shared/window_labels.h"
#include "webshell/core/app.h"

#include <cstdio>

namespace kestmor {
namespace {

bool quick_window_visible(webshell::App& app) {
    const auto window = app.window(quick_label);
    if (!window) {
        return false;
    }
    const auto visible = window->is_visible();
    return visible && *visible;
}

} // namespace

webshell::Shortcut main_window_shortcut() {
    return {webshell::Modifier::control | webshell::Modifier::shift, "O"};
}

webshell::Shortcut quick_window_shortcut() {
    return {webshell::Modifiers{} | webshell::Modifier::alt, "Space"};
}

void handle_global_shortcut(webshell::App& app, const webshell::Shortcut& shortcut,
                            webshell::ShortcutState state) {
    if (state == webshell::ShortcutState::released) {
        return;
    }
    if (shortcut == quick_window_shortcut()) {
        if (quick_window_visible(app)) {
            hide_quick_window(app);
        } else {
            show_quick_window(app);
        }
        return;
    }
    toggle_main_window(app);
}

void register_global_shortcuts(webshell::App& app) {
    for (const auto& shortcut : {main_window_shortcut(), quick_window_shortcut()}) {
        if (auto registered = app.register_global_shortcut(shortcut); !registered) {
            std::fprintf(stderr, "kestmor: shortcut not registered: %s\n", registered.error().c_str());
        }
    }
}

} // namespace kestmor
