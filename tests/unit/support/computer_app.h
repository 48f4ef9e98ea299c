#pragma once

#include "lib/menus/menu_events.h"
#include "lib/windows/window_events.h"
#include "support/app_fixture.h"

#include <memory>

namespace fake {

// A fake application as the program builds it for the Computer window: AppState, the capture's ways back,
// the pickers, the system opener, and the program's window-event and menu-event handlers, with the main
// and the quick window. The Computer window is not made yet.
inline std::unique_ptr<FakeApp> make_computer_app() {
    webshell::AppParts parts;
    parts.state = std::make_unique<webshell::StateRegistry>();
    parts.state->emplace<kestmor::SharedAppState>();
    parts.state->emplace<kestmor::CaptureOrigins>(kestmor::program_capture_origins());
    parts.services.emplace_back(webshell::DialogService{});
    parts.services.emplace_back(webshell::OpenerService{});
    parts.on_window_event = kestmor::handle_window_event;
    parts.on_menu_event = kestmor::handle_menu_event;
    auto app = make_app(std::move(parts));
    app->add_window(kestmor::main_window_settings("index.html", kestmor::StartVisibility::visible,
                                                  "https://kestmor.test", {}, {}));
    app->add_window(kestmor::quick_window_settings(false));
    return app;
}

// Adds the Computer window showing its page, as if it had been opened.
inline FakeWindow& add_computer_window(FakeApp& app) {
    webshell::WindowSettings settings;
    settings.label = "computer";
    auto& window = app.add_window(settings);
    window.current_url = "app://localhost/computer.html";
    return window;
}

} // namespace fake
