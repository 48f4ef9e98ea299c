/*
 * Runs one update check and turns its outcome into effects. check_for_update builds a fresh
 * updater, asks it once and dispatches on the answer. When no release is found, or the check
 * fails, the user hears of it only for a manual check. A found release goes to found_release,
 * which records it as pending, renames the tray item, signals the page and may notify. The pending
 * version is the state shared with the install side, and make_pending compares and replaces it
 * under one lock.
 */
#include "update/update_check.h"

#include "config/app_context.h"
#include "shared/is_german.h"
#include "update/update_signals.h"
#include "update/update_state.h"
#include "update/update_texts.h"
#include "webshell/core/app.h"
#include "webshell/core/diagnostics.h"

#include <type_traits>

namespace kestmor {
namespace {

// Records the release's version; answers whether it differs from the version pending before.
bool make_pending(const std::string& version) {
    // The lock is held across both the comparison and the write, so two checks that find the same
    // version report it as new only once.
    auto pending = PENDING_VERSION.lock();
    const bool is_new = *pending != version;
    *pending = version;
    return is_new;
}

void found_release(webshell::App& app, CheckKind kind, UiLanguage language, const std::string& version) {
    const bool is_new = make_pending(version);
    set_update_item_text(app, install_item_text(language, version));
    signal_update_changed(app);
    // A periodic check that finds the version already pending stays silent, so the user is
    // notified once per version; a manual check notifies every time. The item text and the page
    // signal are refreshed either way.
    if (is_new || kind == CheckKind::manual) {
        show_notification(app, release_notification(language, version));
    }
}

} // namespace

void check_for_update(webshell::App& app, CheckKind kind) {
    // The language is taken once, so all texts of one check use the same one.
    const auto language = current_ui_language();
    auto updater = app.build_updater();
    if (!updater) {
        // Not even a manual check says anything about an updater that cannot be built.
        return;
    }
    const auto answer = (*updater)->check();
    std::visit(
        [&](const auto& outcome) {
            using Outcome = std::decay_t<decltype(outcome)>;
            if constexpr (std::is_same_v<Outcome, webshell::NoRelease>) {
                if (kind == CheckKind::manual) {
                    show_notification(
                        app, up_to_date_notification(language,
                                                     app.state<AppContext>().package.version.to_string()));
                }
            } else if constexpr (std::is_same_v<Outcome, webshell::UpdaterFailure>) {
                // A failed periodic check leaves no trace.
                if (kind == CheckKind::manual) {
                    webshell::report("update check failed: " + outcome.display_text);
                    show_notification(app, check_failed_notification(language));
                }
            } else {
                // Any outcome other than the two handled above carries the found version.
                found_release(app, kind, language, outcome.version);
            }
        },
        answer);
}

} // namespace kestmor
