/*
 * Builds the menu bar, then the tray menu and icon, returning the first error met; whatever was
 * set before an error stays set. The tray menu and tooltip name only the shortcuts found in
 * WorkingShortcuts, or none when no registration stored it.
 */
#include "lib/menus/menus_setup.h"

#include "lib/menus/app_menu.h"
#include "lib/menus/menu_ids.h"
#include "lib/menus/tray_icon.h"
#include "lib/menus/tray_menu.h"
#include "shared/menu_items.h"
#include "webshell/core/app.h"

namespace kestmor {
namespace {

// A missing service and a status that cannot be read both count as off, so the check item starts
// unchecked.
bool starts_at_login(webshell::App& app) {
    auto* service = app.launch_at_login();
    if (!service) {
        return false;
    }
    const auto enabled = service->is_enabled();
    return enabled && *enabled;
}

} // namespace

std::expected<void, std::string> set_up_menus_and_tray(webshell::App& app, bool german) {
    const auto app_menu = app.create_menu(app_menu_entries(german));
    if (!app_menu) {
        return std::unexpected(app_menu.error());
    }
    if (auto set = app.set_app_menu(*app_menu); !set) {
        return std::unexpected(set.error());
    }

    const auto* registered = app.try_state<WorkingShortcuts>();
    const auto shortcuts = registered ? *registered : WorkingShortcuts{};
    const auto tray_menu = app.create_menu(tray_menu_entries(german, starts_at_login(app), shortcuts));
    if (!tray_menu) {
        return std::unexpected(tray_menu.error());
    }
    // Registered before the icon exists, so that no click on it can find the items missing.
    app.manage(MenuItems{(*tray_menu)->find(menu_id::update), (*tray_menu)->find(menu_id::autostart)});

    // The tooltip gets the main window's shortcut text, empty when that shortcut was refused.
    if (auto created = app.create_tray_icon(tray_icon_settings(*tray_menu, shortcuts.main_window));
        !created) {
        return std::unexpected(created.error());
    }
    return {};
}

} // namespace kestmor
