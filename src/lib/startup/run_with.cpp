/*
 * Assembles and runs the application. shell_config copies the compiled-in configuration into the
 * shell's form. run_with registers platform services, shared state and handlers on a builder,
 * builds the configuration, runs the event loop and tears the application down before any pending
 * restart. The updater settings object is given to the updater factory empty and filled once the
 * configuration exists.
 */
#include "config/build_settings.h"
#include "lib/commands/invoke_dispatcher.h"
#include "lib/menus/global_shortcuts.h"
#include "lib/menus/menu_events.h"
#include "lib/startup/hidden_flag.h"
#include "lib/startup/run.h"
#include "lib/startup/run_events.h"
#include "lib/startup/second_instance.h"
#include "lib/startup/setup.h"
#include "lib/startup/updater_settings.h"
#include "lib/windows/capture_origins.h"
#include "lib/windows/window_events.h"
#include "shared/app_state.h"
#include "shared/is_german.h"
#include "shared/window_labels.h"
#include "webshell/core/app_builder.h"
#include "webshell/core/diagnostics.h"

#include <cstdio>

namespace kestmor {

webshell::ShellConfig shell_config(const AppContext& context) {
    webshell::ShellConfig config;
    config.product_name = context.config.product_name;
    config.version = context.config.version;
    config.identifier = context.config.identifier;
    // Missing parts are skipped. Example: {"deep-link":{"desktop":{"schemes":["kestmor",3]}}}
    // gives the scheme list ["kestmor"]; the non-string 3 is ignored.
    const auto& deep_link =
        context.config.service_settings.value("deep-link", nlohmann::ordered_json::object());
    if (const auto desktop = deep_link.find("desktop"); desktop != deep_link.end() && desktop->is_object()) {
        for (const auto& scheme : desktop->value("schemes", nlohmann::ordered_json::array())) {
            if (scheme.is_string()) {
                config.deep_link_schemes.push_back(scheme.get<std::string>());
            }
        }
    }
    config.content_security_policy = context.config.content_security_policy;
    // These are pointers, not copies, so the context they point into must stay in place while the
    // shell uses them.
    config.pages = &context.pages;
    config.command_grants = &context.grants;
    config.default_icon = context.default_icon;
    config.default_icon_width = default_icon_size;
    config.default_icon_height = default_icon_size;
    config.developer_extras = build_settings::developer_extras;
    return config;
}

int run_with(webshell::Backend& backend, std::vector<std::string> args,
             const std::function<AppContext()>& build_context, StartAfterUpdate after_update) {
    // Read from the raw arguments before they are moved into the application.
    const auto visibility = has_hidden_flag(args) ? StartVisibility::hidden : StartVisibility::visible;

    // Login starts pass "--hidden", the flag has_hidden_flag checks. The quick and capture windows
    // are kept out of the saved window state.
    webshell::AppBuilder builder;
    // Known once the configuration is built, below; the updater reads them only when a check runs.
    auto updater = std::make_shared<webshell::UpdaterSettings>();
    // The platform services in their fixed order.
    builder.single_instance(on_second_instance, unanswered_launch_notice(is_german()))
        .deep_links()
        .opener()
        .dialogs()
        .notifications()
        .launch_at_login({"--hidden"})
        .updater(platform_updater_factory(updater))
        .window_state({.excluded_labels = {std::string(quick_label), std::string(capture_label)},
                       .flags = webshell::WindowStateFlags::all(),
                       .file_name = ".window-state.json"})
        .global_shortcuts(handle_global_shortcut, report_shortcuts_not_global);

    // Shared state for the handlers: the pending quick question lives here, and the update start
    // is read back when the loop is ready.
    builder.emplace<SharedAppState>();
    builder.emplace<StartAfterUpdate>(std::move(after_update));
    builder.emplace<CaptureOrigins>(program_capture_origins());

    builder.invoke_handler(invoke_dispatcher);
    builder.on_menu_event(handle_menu_event);
    // `visibility` is captured by value; setup runs only once the loop is ready.
    builder.setup([visibility](webshell::App& app) { return setup_app(app, visibility); });
    builder.on_window_event(handle_window_event);

    // The configuration is built only after every handler is registered. It is built before `args`
    // is moved away, because updater_settings still reads the arguments.
    const AppContext& context = builder.emplace<AppContext>(build_context());
    *updater = updater_settings(context, args);

    auto app = builder.build(backend, shell_config(context), std::move(args));
    // A failed build ends with status 101, the same status as a failed configuration build.
    if (!app) {
        std::fprintf(stderr, "Kestmor could not start: %s\n", app.error().c_str());
        return 101;
    }
    const int status = (*app)->run(handle_run_event);
    // The restart is taken out before reset destroys the application that holds it.
    auto restart = (*app)->take_restart();
    // Every window, thread and service is gone before a restart replaces the process.
    app->reset();
    if (!restart) {
        return status;
    }
    // Reaching the next line means the process was not replaced; the returned text is reported as
    // the reason.
    const auto error = (*restart)();
    webshell::report("update installed, but the program could not restart: " + error +
                     "; the new version starts the next time Kestmor starts");
    return 1;
}

} // namespace kestmor
