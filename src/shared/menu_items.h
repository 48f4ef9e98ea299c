#pragma once

#include "webshell/core/menu.h"

#include <memory>

namespace kestmor {

// The two tray items that change after setup, shared with the handlers and tasks that change them. The app
// menu's update item is not here: its text never changes.
struct MenuItems {
    // Its text tells of a found update or a running download.
    std::shared_ptr<webshell::MenuItem> update_item;
    // Its check mark shows whether the program starts at login.
    std::shared_ptr<webshell::MenuItem> autostart_item;
};

} // namespace kestmor
