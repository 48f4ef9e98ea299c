/*
 * Turns a shortcut into the portal's trigger text and a portal Response code into success or a
 * reason for failure.
 */
#include "webshell/linux/global_shortcuts_portal.h"

#include <array>
#include <utility>

namespace webshell {

std::string portal_trigger(const Shortcut& shortcut) {
    const std::string key = keysym_name(shortcut.key);
    // A key with no keysym name gives no trigger at all, rather than a string of modifiers with
    // nothing after them.
    if (key.empty()) {
        return {};
    }
    // The table's order fixes the modifiers' order in the trigger, whatever order they were set
    // in: control with shift always gives "CTRL+SHIFT+space". Each name carries its own "+", so
    // the key is appended with no separator.
    static constexpr std::array<std::pair<Modifier, std::string_view>, 4> names{{
        {Modifier::control, "CTRL+"},
        {Modifier::alt, "ALT+"},
        {Modifier::shift, "SHIFT+"},
        {Modifier::super, "LOGO+"},
    }};
    std::string trigger;
    for (const auto& [modifier, name] : names) {
        if (shortcut.modifiers.has(modifier)) {
            trigger += name;
        }
    }
    return trigger + key;
}

std::expected<void, std::string> portal_response_outcome(std::uint32_t code) {
    switch (code) {
    case 0:
        return {};
    case 1:
        return std::unexpected("the user cancelled it");
    case 2:
        return std::unexpected("the desktop ended it without an answer");
    default:
        return std::unexpected("the desktop answered with the unknown code " + std::to_string(code));
    }
}

} // namespace webshell
