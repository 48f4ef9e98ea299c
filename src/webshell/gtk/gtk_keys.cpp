/*
 * Turns the core's key names and modifier sets into GDK key values and modifier masks for
 * accelerators and key grabs.
 */
#include "webshell/gtk/gtk_keys.h"

namespace webshell::gtk {

guint key_value(const std::string& key) {
    const std::string name = keysym_name(key);
    if (name.empty()) {
        return 0;
    }
    const guint value = gdk_keyval_from_name(name.c_str());
    // GDK_KEY_VoidSymbol means GDK knows no such name, which counts as no key; otherwise the value
    // is lowered, so "A" and "a" give one value.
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
