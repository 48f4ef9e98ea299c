#pragma once

#include "shared/working_shortcuts.h"
#include "webshell/core/menu.h"

#include <vector>

namespace kestmor {

// The tray icon's menu, its texts in English or German; the start-at-login item shows `start_at_login`, and
// the items that a global shortcut also opens name it when it works.
std::vector<webshell::MenuEntry> tray_menu_entries(bool german, bool start_at_login,
                                                   const WorkingShortcuts& shortcuts);

} // namespace kestmor
