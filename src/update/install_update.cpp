#include "update/install_update.h"

#include "config/app_context.h"
#include "shared/is_german.h"
#include "update/update_check.h"
#include "update/update_signals.h"
#include "update/update_state.h"
#include "update/update_texts.h"
#include "webshell/core/app.h"
#include "webshell/core/diagnostics.h"
#include "webshell/core/url.h"

namespace kestmor {
namespace {

// Test and set under one lock: answers false when another task already works.
bool claim_installing() {
    auto installing = INSTALLING.lock();
    if (*installing) {
        return false;
    }
    *installing = true;
    return true;
}

void release_installing() {
    *INSTALLING.lock() = false;
}

std::string service_host(const webshell::App& app) {
    const auto parsed = webshell::parse_url(app.state<AppContext>().config.service_origin);
    return parsed ? parsed->hostname() : std::string();
}

void report_failure(webshell::App& app, UiLanguage language, const std::string& display_text) {
    webshell::report("update failed: " + display_text);
    // A user who quit asked for no news of the update: the line is enough.
    if (!app.runtime().stopping()) {
        show_notification(app, install_failed_notification(language, service_host(app)));
    }
}

// Installs the release that the updater finds now, whatever its version, and restarts into it. Returns only
// when nothing was installed or the install failed.
void install_pending(webshell::App& app) {
    const auto language = current_ui_language();
    auto updater = app.build_updater();
    if (!updater) {
        return;
    }
    auto answer = (*updater)->check();
    const auto* release = std::get_if<webshell::Release>(&answer);
    if (!release) {
        // No release any more, or no answer: the pending version and the item's text stay as they are.
        return;
    }
    set_update_item_text(app, downloading_item_text(language));
    if (auto installed = (*updater)->download_and_install(*release); !installed) {
        report_failure(app, language, installed.error());
        return;
    }
    // A Quit during the last moments of the install must not be followed by a restart into the new version.
    if (app.runtime().stopping()) {
        report_failure(app, language, "the program is ending; the new version starts at the next launch");
        return;
    }
    // A restart that comes back could not start the new version; the old one runs on.
    report_failure(app, language, (*updater)->restart());
}

} // namespace

void install_update(webshell::App& app) {
    if (!claim_installing()) {
        return;
    }
    signal_update_changed(app);
    if (read_pending_version()) {
        install_pending(app);
    } else {
        check_for_update(app, CheckKind::manual);
    }
    release_installing();
    signal_update_changed(app);
}

void start_install_update(webshell::App& app) {
    app.runtime().spawn([&app] { install_update(app); });
}

} // namespace kestmor
