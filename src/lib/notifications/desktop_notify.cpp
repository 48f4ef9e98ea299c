#include "lib/notifications/desktop_notify.h"

#include "lib/commands/caller_checks.h"
#include "shared/app_state.h"
#include "webshell/core/app.h"
#include "webshell/core/unicode_text.h"

namespace kestmor {
namespace {

// Passing on at most one notification in any 3 seconds: whole seconds since the last one, rounded down,
// must be more than this.
constexpr std::chrono::seconds quiet_seconds{2};

// Whether the user is looking at the page that asks. A query that fails counts as not looking.
bool is_in_front(webshell::Window& window) {
    const auto visible = window.is_visible();
    if (!visible || !*visible) {
        return false;
    }
    const auto focused = window.is_focused();
    return focused && *focused;
}

// Takes the turn to notify: false while the last notification is too recent, else marks now as the last.
bool take_notify_turn(SharedAppState& shared, std::chrono::steady_clock::time_point now) {
    auto state = shared.lock();
    if (state->last_notify &&
        std::chrono::floor<std::chrono::seconds>(now - *state->last_notify) <= quiet_seconds) {
        return false;
    }
    state->last_notify = now;
    return true;
}

} // namespace

void desktop_notify(webshell::App& app, webshell::Window& caller, std::string title, std::string body,
                    std::chrono::steady_clock::time_point now) {
    if (!is_service_main_window(app, caller) || is_in_front(caller)) {
        return;
    }
    if (!take_notify_turn(app.state<SharedAppState>(), now)) {
        return;
    }
    webshell::keep_first_characters(title, notification_title_characters);
    webshell::keep_first_characters(body, notification_body_characters);
    if (auto* notifier = app.notifier()) {
        (void)notifier->show({.title = std::move(title), .body = std::move(body)});
    }
}

} // namespace kestmor
