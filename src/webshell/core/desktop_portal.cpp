/*
 * Turns shortcuts, bus names and answer codes into the plain text that desktop portal calls use.
 * No bus traffic happens here: portal_trigger spells a shortcut, portal_handle_path predicts an
 * object path, and portal_response_outcome reads a Response code.
 */
#include "webshell/core/desktop_portal.h"

#include <array>
#include <utility>

namespace webshell {

std::string portal_trigger(const Shortcut& shortcut) {
    const std::string key = keysym_name(shortcut.key);
    // With no keysym name the whole trigger is empty, so no modifier text is left dangling.
    if (key.empty()) {
        return {};
    }
    // The modifiers always come in this order, whatever the shortcut holds: control and shift with
    // key "space" give "CTRL+SHIFT+space".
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

std::string portal_handle_path(PortalHandle kind, std::string_view unique_name, std::string_view token) {
    // Only one leading ':' is dropped and each '.' becomes '_': ":1.42" becomes "1_42".
    std::string sender(unique_name.starts_with(':') ? unique_name.substr(1) : unique_name);
    for (char& c : sender) {
        if (c == '.') {
            c = '_';
        }
    }
    return std::string("/org/freedesktop/portal/desktop/") +
           (kind == PortalHandle::request ? "request/" : "session/") + sender + "/" + std::string(token);
}

std::expected<void, std::string> portal_response_outcome(std::uint32_t code) {
    // Only 0 counts as success. 1 and 2 get fixed reasons, and any other code is reported with its
    // number.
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
