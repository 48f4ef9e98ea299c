#pragma once

#include "webshell/core/shortcut.h"

#include <gdk/gdk.h>
#include <string>

namespace webshell::gtk {

// The key's GDK key value in its unshifted form, as accelerators and key grabs want it; 0 for none.
guint key_value(const std::string& key);

GdkModifierType modifier_mask(Modifiers modifiers);

} // namespace webshell::gtk
