#include "lib/menus/menu_events.h"

#include "capture/capture_session.h"
#include "computer/computer_window.h"
#include "computer/session_registry.h"
#include "config/app_context.h"
#include "lib/menus/menu_ids.h"
#include "lib/quick/quick_window.h"
#include "lib/windows/main_window.h"
#include "shared/menu_items.h"
#include "shared/window_labels.h"
#include "update/install_update.h"
#include "webshell/core/app.h"

namespace kestmor {
namespace {

std::expected<bool, std::string> starts_at_login(webshell::LaunchAtLogin* service) {
    if (!service) {
        return std::unexpected("the application has no launch-at-login service");
    }
    return service->is_enabled();
}

void reload_main_page(webshell::App& app) {
    if (const auto window = app.window(main_label)) {
        (void)window->eval("location.reload()");
    }
}

void quit(webshell::App& app) {
    // The agents stop here, on the main thread, before the exit request.
    stop_all_sessions();
    app.exit(0);
}

} // namespace

void toggle_start_at_login(webshell::App& app) {
    auto* service = app.launch_at_login();
    const auto before = starts_at_login(service);
    const bool wanted = !(before && *before);
    if (service) {
        (void)(wanted ? service->enable() : service->disable());
    }
    auto* items = app.try_state<MenuItems>();
    if (!items || !items->autostart_item) {
        return;
    }
    const auto after = starts_at_login(service);
    (void)items->autostart_item->set_checked(after ? *after : wanted);
}

void handle_menu_event(webshell::App& app, const std::string& id) {
    if (id == menu_id::open) {
        show_main_window(app);
    } else if (id == menu_id::quick) {
        // The menu only ever shows the quick window; the shortcut is what hides it again.
        show_quick_window(app);
    } else if (id == menu_id::new_chat) {
        // Loaded anew even when the chat already shows.
        open_in_main(app, app.state<AppContext>().config.service_origin + "/chat");
    } else if (id == menu_id::reload) {
        reload_main_page(app);
    } else if (id == menu_id::quit) {
        quit(app);
    } else if (id == menu_id::autostart) {
        toggle_start_at_login(app);
    } else if (id == menu_id::capture) {
        capture_from_menu(app);
    } else if (id == menu_id::computer) {
        open_computer_window(app);
    } else if (id == menu_id::update) {
        // With nothing pending the task checks instead; a second click while one works does nothing.
        start_install_update(app);
    }
}

} // namespace kestmor
