/*
 * Passes update changes to the user and to the service page. Each sender does nothing when its
 * target is absent, and ignores the result of the notifier, the page script and the item change.
 */
#include "update/update_signals.h"

#include "shared/menu_items.h"
#include "shared/window_labels.h"
#include "webshell/core/app.h"

namespace kestmor {

void show_notification(webshell::App& app, const webshell::Notification& notification) {
    if (auto* notifier = app.notifier()) {
        (void)notifier->show(notification);
    }
}

void signal_update_changed(webshell::App& app) {
    if (const auto window = app.window(main_label)) {
        (void)window->eval("window.dispatchEvent(new Event('kestmor-desktop-update'))");
    }
}

void set_update_item_text(webshell::App& app, std::string text) {
    const auto* items = app.try_state<MenuItems>();
    // A menu state without an update item counts as no error either.
    if (!items || !items->update_item) {
        return;
    }
    (void)items->update_item->set_text(std::move(text));
}

} // namespace kestmor
