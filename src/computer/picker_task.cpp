/*
 * Bridges the dialog service to the async runtime: `then` is never called from the dialog's own
 * callback but always spawned as a runtime task.
 */
#include "computer/picker_task.h"

#include "webshell/core/app.h"
#include "webshell/core/diagnostics.h"

namespace kestmor {

void pick_then(webshell::App& app, webshell::PickerKind kind, const std::shared_ptr<webshell::Window>& parent,
               std::function<void(webshell::PickedPaths picked)> then) {
    auto* dialogs = app.dialogs();
    if (!dialogs) {
        webshell::report("no picker can be shown: the application has no dialog service");
        // Even without dialogs, `then` runs as a spawned task rather than inline, so the caller's
        // code runs in the same place in both cases.
        app.runtime().spawn([then = std::move(then)] { then(std::nullopt); });
        return;
    }
    dialogs->show_picker_then(kind, parent, [&app, then = std::move(then)](webshell::PickOutcome outcome) {
        if (!outcome) {
            webshell::report("no picker could be shown: " + outcome.error());
        }
        // A picker that could not be shown becomes nullopt, the same value as a cancel.
        webshell::PickedPaths picked = outcome ? std::move(*outcome) : std::nullopt;
        // The App is captured by reference, so it must outlive the open picker.
        app.runtime().spawn([then, picked = std::move(picked)] { then(picked); });
    });
}

} // namespace kestmor
