/*
 * Answers the service page's two update calls. desktop_info reports the running version and the
 * shared update state, and desktop_update starts the install only when a version is pending.
 */
#include "update/update_commands.h"

#include "config/app_context.h"
#include "config/page_constants.h"
#include "shared/working_shortcuts.h"
#include "update/install_update.h"
#include "update/update_state.h"
#include "webshell/core/app.h"

namespace kestmor {

nlohmann::ordered_json desktop_info(const webshell::App& app) {
    const auto pending = read_pending_version();
    nlohmann::ordered_json info;
    info["version"] = app.state<AppContext>().package.version.to_string();
    info["platform"] = platform_name;
    info["quick_shortcut"] = quick_shortcut_text(app);
    info["capture"] = true;
    // When no version is pending, the JSON value is null.
    info["update"] = pending ? nlohmann::ordered_json(*pending) : nlohmann::ordered_json(nullptr);
    info["updating"] = read_installing();
    return info;
}

void desktop_update(webshell::App& app, CallerCheck caller) {
    // The || short-circuits, so for a refused caller the pending version is never read.
    if (caller != CallerCheck::passed || !read_pending_version()) {
        return;
    }
    start_install_update(app);
}

} // namespace kestmor
