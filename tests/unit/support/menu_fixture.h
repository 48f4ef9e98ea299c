#pragma once

#include "config/app_context.h"
#include "lib/menus/global_shortcuts.h"
#include "lib/menus/menu_events.h"
#include "lib/windows/capture_origins.h"
#include "lib/windows/window_settings.h"
#include "shared/app_state.h"
#include "support/fake_shell.h"

namespace fake {

// A fake application as the program builds it, for the menus, the tray and the shortcuts: the
// configuration, AppState, launch at login, global shortcuts, notifications and the menu-event handler, with
// a visible main window and a hidden quick window. The event loop's jobs run on the test thread.
inline std::unique_ptr<FakeApp> make_menu_app() {
    webshell::AppParts parts;
    parts.state = std::make_unique<webshell::StateRegistry>();
    parts.state->emplace<kestmor::SharedAppState>();
    parts.state->emplace<kestmor::CaptureOrigins>(kestmor::program_capture_origins());
    parts.state->emplace<kestmor::AppContext>(kestmor::build_context({}));
    parts.services.emplace_back(webshell::LaunchAtLoginService{{"--hidden"}});
    parts.services.emplace_back(webshell::GlobalShortcutService{kestmor::handle_global_shortcut,
                                                                kestmor::report_shortcuts_not_global});
    parts.services.emplace_back(webshell::NotificationService{});
    parts.on_menu_event = kestmor::handle_menu_event;
    auto app = make_app(std::move(parts));
    app->add_window(kestmor::main_window_settings("index.html", kestmor::StartVisibility::visible,
                                                  "https://kestmor.test", {}, {}));
    app->add_window(kestmor::quick_window_settings(false));
    return app;
}

} // namespace fake
