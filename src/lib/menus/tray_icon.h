#pragma once

#include "webshell/core/tray.h"

#include <memory>
#include <string>

namespace kestmor {

// The tray icon `main`: the product's mark as a template picture, the tooltip with the main window's
// shortcut as the user reads it (none when it is empty: the desktop refused it), and `menu` on the button
// other than the left one.
webshell::TrayIconSettings tray_icon_settings(std::shared_ptr<webshell::Menu> menu,
                                              const std::string& main_window_shortcut);

// A left click (on the button's release) toggles the main window; every other event of the icon is ignored.
void handle_tray_icon_event(webshell::App& app, const webshell::TrayIconEvent& event);

} // namespace kestmor
