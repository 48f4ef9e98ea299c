#include "update/start_after_update.h"

#include "config/app_context.h"
#include "shared/is_german.h"
#include "update/update_signals.h"
#include "update/update_texts.h"
#include "webshell/core/app.h"
#include "webshell/linux/superseded_versions.h"

namespace kestmor {
namespace {

// The watcher ends as soon as it has read the confirmation.
constexpr std::chrono::seconds watcher_end_bound{10};

} // namespace

void finish_start_after_update(webshell::App& app) {
    auto* start = app.try_state<StartAfterUpdate>();
    if (start) {
        start->confirmation.confirm();
        if (start->failed_version) {
            show_notification(app,
                              not_started_notification(current_ui_language(), *start->failed_version,
                                                       app.state<AppContext>().package.version.to_string()));
        }
    }
    app.runtime().spawn_blocking([&app, start] {
        // The watcher runs from the previous version's folder, which must not be in use when it goes.
        if (start) {
            start->confirmation.wait_for_watcher(watcher_end_bound, app.runtime().stop_token());
        }
        webshell::remove_superseded_versions_of_running_program();
    });
}

} // namespace kestmor
