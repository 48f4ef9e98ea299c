#pragma once

#include "webshell/core/menu.h"

#include <vector>

namespace kestmor {

// The application's menu bar: Kestmor, File, Edit, View and Window, with their texts in English or German.
std::vector<webshell::MenuEntry> app_menu_entries(bool german);

} // namespace kestmor
