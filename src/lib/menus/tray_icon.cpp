/*
 * Describes the tray icon and reacts to its events: the left button toggles the main window and
 * the other button opens the tray menu.
 */
#include "lib/menus/tray_icon.h"

#include "config/tray_icon.h"
#include "lib/windows/main_window.h"

namespace kestmor {

webshell::TrayIconSettings tray_icon_settings(std::shared_ptr<webshell::Menu> menu,
                                              const std::string& main_window_shortcut) {
    const auto& pixels = tray_icon_pixels();
    webshell::TrayIconSettings settings;
    settings.id = "main";
    settings.picture = {{pixels.begin(), pixels.end()}, tray_icon_size, tray_icon_size};
    settings.template_picture = true;
    // With a shortcut text X the tooltip reads "Kestmor  (X)", with two spaces before the
    // parenthesis.
    settings.tooltip = main_window_shortcut.empty() ? "Kestmor" : "Kestmor  (" + main_window_shortcut + ")";
    settings.menu = std::move(menu);
    // Keeps the left click free for handle_tray_icon_event.
    settings.menu_on_left_click = false;
    settings.on_event = handle_tray_icon_event;
    return settings;
}

void handle_tray_icon_event(webshell::App& app, const webshell::TrayIconEvent& event) {
    // Only the release counts, so one click toggles once.
    if (event.kind == webshell::TrayIconEvent::Kind::click && event.button == webshell::MouseButton::left &&
        event.button_state == webshell::MouseButtonState::released) {
        toggle_main_window(app);
    }
}

} // namespace kestmor
