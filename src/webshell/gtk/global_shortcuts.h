#pragma once

#include "webshell/core/shortcut.h"

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace webshell::gtk {

// System-wide shortcuts as the desktop session offers them: key grabs on an X11 display, the desktop
// portal's global shortcuts on a Wayland one. Presses and releases reach the handler on the main thread.
class GlobalShortcuts {
public:
    using Handler = std::function<void(const Shortcut& shortcut, ShortcutState state)>;
    // Told on the main thread, with the reason, when the session turns out after the registration to offer
    // no global shortcuts or to refuse binding them.
    using NotGlobalHandler = std::function<void(const std::string& reason)>;

    virtual ~GlobalShortcuts() = default;
    GlobalShortcuts(const GlobalShortcuts&) = delete;
    GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

    // On the main thread. `description` says what the keys do, for desktops that show it to the user.
    std::expected<void, std::string> add(const Shortcut& shortcut, const std::string& description) {
        return add_impl(shortcut, description);
    }

protected:
    GlobalShortcuts() = default;
    virtual std::expected<void, std::string> add_impl(const Shortcut& shortcut,
                                                      const std::string& description) = 0;
};

// The implementation for the kind of display the toolkit opened, chosen once: on the main thread, after
// the toolkit has opened its display.
std::unique_ptr<GlobalShortcuts>
global_shortcuts_of_gdk_display(GlobalShortcuts::Handler handler,
                                GlobalShortcuts::NotGlobalHandler not_global);

} // namespace webshell::gtk
