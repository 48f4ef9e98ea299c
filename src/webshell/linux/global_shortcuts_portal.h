#pragma once

#include "webshell/core/shortcut.h"

#include <cstdint>
#include <expected>
#include <string>

namespace webshell {

// The parts of global shortcuts through the desktop portal that need no bus: the keys in the portal's
// notation and what a request's answer code means.

// The shortcut in the portals' trigger notation, which desktops show and bind: modifiers in upper case
// (CTRL, ALT, SHIFT, LOGO), then the key's keysym name, joined by "+": "CTRL+ALT+space". Empty for a key
// that has no keysym name.
std::string portal_trigger(const Shortcut& shortcut);

// The answer code of a portal request's Response signal: 0 is success; otherwise the text of why not.
std::expected<void, std::string> portal_response_outcome(std::uint32_t code);

} // namespace webshell
