#include "webshell/gtk/x11_global_shortcuts.h"

#include "webshell/gtk/gtk_keys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace webshell::gtk {
namespace {

Display* x_display() {
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display) ? GDK_DISPLAY_XDISPLAY(display) : nullptr;
}

unsigned x_modifiers(Modifiers modifiers) {
    unsigned mask = 0;
    if (modifiers.has(Modifier::shift)) {
        mask |= ShiftMask;
    }
    if (modifiers.has(Modifier::control)) {
        mask |= ControlMask;
    }
    if (modifiers.has(Modifier::alt)) {
        mask |= Mod1Mask;
    }
    if (modifiers.has(Modifier::super)) {
        mask |= Mod4Mask;
    }
    return mask;
}

// The modifier bit that Num Lock sets on this server (usually Mod2).
unsigned num_lock_mask(Display* display) {
    const KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(display);
    unsigned mask = 0;
    if (map && num_lock != 0) {
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int key = 0; key < map->max_keypermod; ++key) {
                if (map->modifiermap[modifier * map->max_keypermod + key] == num_lock) {
                    mask = 1u << modifier;
                }
            }
        }
    }
    if (map) {
        XFreeModifiermap(map);
    }
    return mask;
}

constexpr unsigned shortcut_modifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

} // namespace

X11GlobalShortcuts::X11GlobalShortcuts(Handler handler) : m_handler(std::move(handler)) {
    if (Display* display = x_display()) {
        // A held key then repeats its press alone, instead of a release and a press that would look like
        // the user pressing the shortcut again.
        XkbSetDetectableAutoRepeat(display, True, nullptr);
        m_root = gdk_get_default_root_window();
        gdk_window_add_filter(m_root, on_event, this);
    }
}

X11GlobalShortcuts::~X11GlobalShortcuts() {
    if (!m_root) {
        return;
    }
    gdk_window_remove_filter(m_root, on_event, this);
    for (const auto& each : m_grabs) {
        grab(each, false);
    }
}

std::vector<unsigned> X11GlobalShortcuts::lock_variants() const {
    const unsigned num_lock = num_lock_mask(x_display());
    std::vector<unsigned> variants{0, LockMask};
    if (num_lock != 0) {
        variants.push_back(num_lock);
        variants.push_back(num_lock | LockMask);
    }
    return variants;
}

void X11GlobalShortcuts::grab(const Grab& each, bool take) {
    Display* display = x_display();
    const Window root = GDK_WINDOW_XID(m_root);
    for (const unsigned locks : lock_variants()) {
        if (take) {
            XGrabKey(display, each.keycode, each.modifiers | locks, root, False, GrabModeAsync,
                     GrabModeAsync);
        } else {
            XUngrabKey(display, each.keycode, each.modifiers | locks, root);
        }
    }
}

std::expected<void, std::string> X11GlobalShortcuts::add(const Shortcut& shortcut) {
    Display* display = x_display();
    if (!display || !m_root) {
        return std::unexpected(shortcut.text() + ": global shortcuts need an X11 display");
    }
    const guint key = key_value(shortcut.key);
    const KeyCode keycode = key != 0 ? XKeysymToKeycode(display, key) : 0;
    if (keycode == 0) {
        return std::unexpected(shortcut.text() + ": the keyboard has no such key");
    }
    for (const auto& existing : m_grabs) {
        if (existing.shortcut == shortcut) {
            return std::unexpected(shortcut.text() + ": already registered");
        }
    }
    Grab added{shortcut, keycode, x_modifiers(shortcut.modifiers), false};

    // Another client's grab of the same keys comes back as an asynchronous BadAccess; trapping the errors
    // and syncing turns it into an answer here.
    GdkDisplay* gdk_display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk_display);
    grab(added, true);
    XSync(display, False);
    const int error_code = gdk_x11_display_error_trap_pop(gdk_display);
    if (error_code != 0) {
        // Release the variants that did succeed, so that a refused shortcut holds no keys at all.
        gdk_x11_display_error_trap_push(gdk_display);
        grab(added, false);
        gdk_x11_display_error_trap_pop_ignored(gdk_display);
        char text[256] = {};
        XGetErrorText(display, error_code, text, sizeof text);
        return std::unexpected(shortcut.text() + ": " + text);
    }
    m_grabs.push_back(std::move(added));
    return {};
}

GdkFilterReturn X11GlobalShortcuts::on_event(GdkXEvent* xevent, GdkEvent*, gpointer self) {
    auto& shortcuts = *static_cast<X11GlobalShortcuts*>(self);
    const auto* event = static_cast<const XEvent*>(xevent);
    if (event->type != KeyPress && event->type != KeyRelease) {
        return GDK_FILTER_CONTINUE;
    }
    const XKeyEvent& key = event->xkey;
    const bool press = event->type == KeyPress;
    for (auto& each : shortcuts.m_grabs) {
        if (int(key.keycode) != each.keycode) {
            continue;
        }
        // The release ends the press whatever modifiers are still down: the user may let go of them first.
        if (press ? (key.state & shortcut_modifiers) != each.modifiers : !each.held) {
            continue;
        }
        if (press && each.held) {
            return GDK_FILTER_REMOVE;
        }
        each.held = press;
        const Shortcut shortcut = each.shortcut;
        try {
            shortcuts.m_handler(shortcut, press ? ShortcutState::pressed : ShortcutState::released);
        } catch (...) {
            // Nothing may unwind through GLib.
        }
        return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
}

} // namespace webshell::gtk
