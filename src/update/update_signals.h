#pragma once

#include "webshell/core/services/notifications.h"

namespace webshell {
class App;
}

namespace kestmor {

// Shows one system notification; a desktop that cannot show it is no error.
void show_notification(webshell::App& app, const webshell::Notification& notification);

// Tells the service page in the main window that the update state changed (it asks desktop_info for the
// state). Without a main window, or when the page cannot be reached, nothing happens.
void signal_update_changed(webshell::App& app);

// Sets the tray's update item's text and waits until the main thread has made the change. Without the
// menu state (before setup built the tray) nothing happens; a failure is ignored.
void set_update_item_text(webshell::App& app, std::string text);

} // namespace kestmor
