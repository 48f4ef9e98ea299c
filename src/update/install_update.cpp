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
    // Shown also while the program ends: the notifier drops what it can no longer deliver.
    show_notification(app, webshell::is_too_slow_download(display_text)
                               ? download_too_slow_notification(language, service_host(app))
                               : install_failed_notification(language, service_host(app)));
}

// The new version is installed and `current` names it, but this run does not restart into it.
void report_installed(webshell::App& app, UiLanguage language, const std::string& version,
                      const std::string& why) {
    webshell::report("update installed: version " + version + " starts the next time Kestmor starts (" + why +
                     ")");
    show_notification(app, installed_notification(language, version));
}

// Installs the release that the updater finds now, whatever its version, and has the program end and restart
// into it. Answers true when the restart was asked for: the task then goes no further.
bool install_pending(webshell::App& app) {
    const auto language = current_ui_language();
    auto updater = app.build_updater();
    if (!updater) {
        return false;
    }
    auto answer = (*updater)->check();
    const auto* release = std::get_if<webshell::Release>(&answer);
    if (!release) {
        // No release any more, or no answer: the pending version and the item's text stay as they are.
        return false;
    }
    set_update_item_text(app, downloading_item_text(language));
    if (auto installed = (*updater)->download_and_install(*release); !installed) {
        report_failure(app, language, installed.error());
        return false;
    }
    // A Quit during the last moments of the install must not be followed by a restart into the new version.
    if (app.runtime().stopping()) {
        report_installed(app, language, release->version, "the program is ending");
        return false;
    }
    auto restart = (*updater)->prepare_restart();
    if (!restart) {
        report_installed(app, language, release->version, restart.error());
        return false;
    }
    // The program ends as at Quit (agents stopped, state written) and the new version starts in its place.
    if (!app.restart(std::move(*restart))) {
        report_installed(app, language, release->version, "the program is ending");
        return false;
    }
    return true;
}

} // namespace

void install_update(webshell::App& app) {
    if (!claim_installing()) {
        return;
    }
    signal_update_changed(app);
    if (read_pending_version()) {
        // A task that asked for the restart leaves the flag set: the program ends with it.
        if (install_pending(app)) {
            return;
        }
    } else {
        check_for_update(app, CheckKind::manual);
    }
    release_installing();
    signal_update_changed(app);
}

void start_install_update(webshell::App& app) {
    // Downloading and unpacking take long: a thread of their own, so that no timer waits behind them.
    app.runtime().spawn_blocking([&app] { install_update(app); });
}

} // namespace kestmor
