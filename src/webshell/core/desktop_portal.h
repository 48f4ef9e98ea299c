#pragma once

#include "webshell/core/shortcut.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace webshell {

// What the desktop portals of the session bus need that is plain text: no bus is involved here.

// The shortcut in the portals' trigger notation, which desktops show and bind: modifiers in upper case
// (CTRL, ALT, SHIFT, LOGO), then the key's keysym name, joined by "+": "CTRL+ALT+space". Empty for a key
// that has no keysym name.
std::string portal_trigger(const Shortcut& shortcut);

// A request or session object has a path that the caller can know before the call, so that it can listen
// for the request's answer before the answer can come: the portal's base, the kind ("request" or
// "session"), the caller's unique bus name without its ":" and with "." as "_", and the caller's token.
enum class PortalHandle { request, session };
std::string portal_handle_path(PortalHandle kind, std::string_view unique_name, std::string_view token);

// The answer code of a portal request's Response signal: 0 is success; otherwise the text of why not.
std::expected<void, std::string> portal_response_outcome(std::uint32_t code);

} // namespace webshell
