#include "webshell/gtk/gtk_keys.h"

#include <array>
#include <cctype>
#include <string_view>
#include <utility>

namespace webshell::gtk {

std::string keysym_name(const std::string& key) {
    if (key.size() == 1) {
        return std::string(1, char(std::tolower(static_cast<unsigned char>(key[0]))));
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 21> names{{
        {"Space", "space"},
        {"Tab", "Tab"},
        {"Enter", "Return"},
        {"Escape", "Escape"},
        {"Backspace", "BackSpace"},
        {"Delete", "Delete"},
        {"Insert", "Insert"},
        {"Home", "Home"},
        {"End", "End"},
        {"PageUp", "Prior"},
        {"PageDown", "Next"},
        {"Up", "Up"},
        {"Down", "Down"},
        {"Left", "Left"},
        {"Right", "Right"},
        {"Plus", "plus"},
        {"Minus", "minus"},
        {"Equal", "equal"},
        {"Comma", "comma"},
        {"Period", "period"},
        {"Slash", "slash"},
    }};
    for (const auto& [canonical, name] : names) {
        if (canonical == key) {
            return std::string(name);
        }
    }
    // Function keys carry the same names in both notations.
    if (key.size() >= 2 && key[0] == 'F') {
        return key;
    }
    return {};
}

guint key_value(const std::string& key) {
    const std::string name = keysym_name(key);
    if (name.empty()) {
        return 0;
    }
    const guint value = gdk_keyval_from_name(name.c_str());
    return value == GDK_KEY_VoidSymbol ? 0 : gdk_keyval_to_lower(value);
}

GdkModifierType modifier_mask(Modifiers modifiers) {
    unsigned mask = 0;
    if (modifiers.has(Modifier::shift)) {
        mask |= GDK_SHIFT_MASK;
    }
    if (modifiers.has(Modifier::control)) {
        mask |= GDK_CONTROL_MASK;
    }
    if (modifiers.has(Modifier::alt)) {
        mask |= GDK_MOD1_MASK;
    }
    if (modifiers.has(Modifier::super)) {
        mask |= GDK_SUPER_MASK;
    }
    return GdkModifierType(mask);
}

} // namespace webshell::gtk
