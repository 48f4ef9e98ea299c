#pragma once

#include "webshell/core/menu.h"

#include <vector>

namespace kestmor {

// The tray icon's menu, its texts in English or German; the start-at-login item shows `start_at_login`.
std::vector<webshell::MenuEntry> tray_menu_entries(bool german, bool start_at_login);

} // namespace kestmor
