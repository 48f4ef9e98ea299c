#pragma once

#include "webshell/core/menu.h"

#include <string>
#include <string_view>

namespace kestmor {

// A plain item of either menu, by one of the ids of menu_ids.h.
inline webshell::MenuEntry menu_item(std::string_view id, std::string label, std::string accelerator = {}) {
    return webshell::MenuEntry::item(std::string(id), std::move(label), std::move(accelerator));
}

} // namespace kestmor
