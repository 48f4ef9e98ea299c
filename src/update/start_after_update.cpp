#include "update/start_after_update.h"

#include "config/app_context.h"
#include "shared/is_german.h"
#include "update/update_signals.h"
#include "update/update_texts.h"
#include "webshell/core/app.h"
#include "webshell/linux/superseded_versions.h"

namespace kestmor {

void finish_start_after_update(webshell::App& app) {
    if (auto* start = app.try_state<StartAfterUpdate>()) {
        start->confirmation.confirm();
        if (start->failed_version) {
            show_notification(app,
                              not_started_notification(current_ui_language(), *start->failed_version,
                                                       app.state<AppContext>().package.version.to_string()));
        }
    }
    app.runtime().spawn_blocking(webshell::remove_superseded_versions_of_running_program);
}

} // namespace kestmor
