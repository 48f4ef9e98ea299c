#include "lib/startup/setup.h"

#include "computer/agent_program.h"
#include "lib/links/deep_link_handler.h"
#include "lib/links/navigation_policy.h"
#include "lib/menus/global_shortcuts.h"
#include "lib/menus/menus_setup.h"
#include "lib/service_origin.h"
#include "lib/windows/launch_page.h"
#include "shared/is_german.h"
#include "update/update_loop.h"
#include "webshell/core/app.h"

namespace kestmor {

std::expected<void, std::string> setup_app(webshell::App& app, StartVisibility visibility) {
    // One decision for every text that setup creates.
    const bool german = is_german();

    // Where the agent script is expected; whether it is there is checked at every start.
    app.manage(agent_program_from_build_settings());

    // A failed lookup of the launch links is no error: the plain start page is used.
    const auto* deep_links = app.deep_links();
    const std::string page = launch_page(
        deep_links ? deep_links->launch_urls()
                   : std::expected<std::vector<webshell::Url>, std::string>(std::unexpected("none")));

    // Only the main window keeps its page to the allowed places; the quick window has no such hooks.
    auto main_window = app.create_window(main_window_settings(
        page, visibility, service_origin(app),
        [&app](const webshell::Navigation& navigation) {
            return decide_main_window_navigation(app, navigation);
        },
        [&app](const webshell::Url& url) { open_new_window_externally(app, url); }));
    if (!main_window) {
        return std::unexpected(main_window.error());
    }
    auto quick_window = app.create_window(quick_window_settings(german));
    if (!quick_window) {
        return std::unexpected(quick_window.error());
    }

    // A shortcut that another program holds is reported and skipped, never an error. Registered before the
    // menus are built, so that they name only the shortcuts that work.
    register_global_shortcuts(app, german);
    if (auto menus = set_up_menus_and_tray(app, german); !menus) {
        return menus;
    }

    if (auto* links = app.deep_links()) {
        links->listen([&app](const std::string& payload) { handle_deep_link_event(app, payload); });
    }

    spawn_update_task(app);
    return {};
}

} // namespace kestmor
