#pragma once

#include "webshell/core/tray.h"

#include <memory>

namespace kestmor {

// The tray icon `main`: the product's mark as a template picture, the tooltip with the main window's
// shortcut, and `menu` on the button other than the left one.
webshell::TrayIconSettings tray_icon_settings(std::shared_ptr<webshell::Menu> menu);

// A left click (on the button's release) toggles the main window; every other event of the icon is ignored.
void handle_tray_icon_event(webshell::App& app, const webshell::TrayIconEvent& event);

} // namespace kestmor
