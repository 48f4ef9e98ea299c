#include "webshell/gtk/x11_global_shortcuts.h"

#include "webshell/gtk/gtk_keys.h"
#include "webshell/gtk/guarded.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <chrono>
#include <gdk/gdkx.h>
#include <poll.h>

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

// How long a focus change to a keyboard grab waits for the key press that would make the grab ours.
constexpr std::chrono::milliseconds press_wait{25};

} // namespace

X11GlobalShortcuts::X11GlobalShortcuts(Handler handler) : m_handler(std::move(handler)) {
    if (Display* display = x_display()) {
        // A held key then repeats its press alone, instead of a release and a press that would look like
        // the user pressing the shortcut again.
        XkbSetDetectableAutoRepeat(display, True, nullptr);
        int first_event = 0;
        int first_error = 0;
        if (!XQueryExtension(display, "XInputExtension", &m_input_opcode, &first_event, &first_error)) {
            m_input_opcode = -1;
        }
        m_root = gdk_get_default_root_window();
        // Every window's events: the keys come to the root window, the focus changes to ours.
        gdk_window_add_filter(nullptr, on_event, this);
    }
}

X11GlobalShortcuts::~X11GlobalShortcuts() {
    if (!m_root) {
        return;
    }
    gdk_window_remove_filter(nullptr, on_event, this);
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

std::expected<void, std::string> X11GlobalShortcuts::add_impl(const Shortcut& shortcut, const std::string&) {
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

X11GlobalShortcuts::Grab* X11GlobalShortcuts::pressed_grab(unsigned keycode, unsigned state) {
    for (auto& each : m_grabs) {
        if (unsigned(each.keycode) == keycode && (state & shortcut_modifiers) == each.modifiers) {
            return &each;
        }
    }
    return nullptr;
}

bool X11GlobalShortcuts::own_press_coming() {
    struct Scan {
        X11GlobalShortcuts* self;
        Window root;
        bool found;
    };
    Scan scan{this, GDK_WINDOW_XID(m_root), false};
    // The predicate never takes an event out of the queue; it only looks. XCheckIfEvent does not block.
    const auto look = [](Display*, XEvent* event, XPointer data) -> Bool {
        auto& state = *reinterpret_cast<Scan*>(data);
        if (event->type == KeyPress && event->xkey.window == state.root &&
            state.self->pressed_grab(event->xkey.keycode, event->xkey.state)) {
            state.found = true;
        }
        return False;
    };
    Display* display = x_display();
    // The server sends the press right behind the focus change, but not always in the same write: wait a
    // moment for it. Another program's grab costs this wait once; ours hardly ever waits at all.
    const auto deadline = std::chrono::steady_clock::now() + press_wait;
    for (;;) {
        XEventsQueued(display, QueuedAfterReading);
        XEvent ignored;
        XCheckIfEvent(display, &ignored, look, reinterpret_cast<XPointer>(&scan));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (scan.found || left.count() <= 0) {
            return scan.found;
        }
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        ::poll(&connection, 1, int(left.count()));
    }
}

GdkFilterReturn X11GlobalShortcuts::on_key(bool press, unsigned keycode, unsigned state) {
    Grab* grab = nullptr;
    if (press) {
        grab = pressed_grab(keycode, state);
    } else {
        // The release ends the press whatever modifiers are still down: the user may let go of them first.
        for (auto& each : m_grabs) {
            if (unsigned(each.keycode) == keycode && each.held) {
                grab = &each;
            }
        }
    }
    if (!grab) {
        return GDK_FILTER_CONTINUE;
    }
    // From the press to the release the keyboard is ours, whether or not a window of ours had the focus.
    m_own_grab = press;
    if (press && grab->held) {
        return GDK_FILTER_REMOVE;
    }
    grab->held = press;
    const Shortcut shortcut = grab->shortcut;
    guarded([&] { m_handler(shortcut, press ? ShortcutState::pressed : ShortcutState::released); });
    return GDK_FILTER_REMOVE;
}

GdkFilterReturn X11GlobalShortcuts::on_focus(bool out, int& mode) {
    // Core and input-extension focus events number their modes alike (NotifyGrab is XINotifyGrab, ...).
    static_assert(NotifyGrab == XINotifyGrab && NotifyWhileGrabbed == XINotifyWhileGrabbed &&
                  NotifyNormal == XINotifyNormal);
    if (out && mode == NotifyGrab && (m_own_grab || own_press_coming())) {
        m_own_grab = true;
        return GDK_FILTER_REMOVE;
    }
    // A window shown or hidden by the shortcut's handler moves the focus while the keys are grabbed.
    if (mode == NotifyWhileGrabbed && m_own_grab) {
        mode = NotifyNormal;
    }
    return GDK_FILTER_CONTINUE;
}

GdkFilterReturn X11GlobalShortcuts::on_event(GdkXEvent* xevent, GdkEvent*, gpointer self) {
    auto& shortcuts = *static_cast<X11GlobalShortcuts*>(self);
    auto* event = static_cast<XEvent*>(xevent);
    switch (event->type) {
    case KeyPress:
    case KeyRelease:
        if (event->xkey.window != GDK_WINDOW_XID(shortcuts.m_root)) {
            return GDK_FILTER_CONTINUE;
        }
        return shortcuts.on_key(event->type == KeyPress, event->xkey.keycode, event->xkey.state);
    case FocusIn:
    case FocusOut:
        return shortcuts.on_focus(event->type == FocusOut, event->xfocus.mode);
    case GenericEvent:
        // GDK takes its focus changes from the input extension, whose events carry the same modes.
        if (event->xcookie.extension == shortcuts.m_input_opcode && event->xcookie.data &&
            (event->xcookie.evtype == XI_FocusIn || event->xcookie.evtype == XI_FocusOut)) {
            auto* focus = static_cast<XIFocusOutEvent*>(event->xcookie.data);
            return shortcuts.on_focus(event->xcookie.evtype == XI_FocusOut, focus->mode);
        }
        return GDK_FILTER_CONTINUE;
    default:
        return GDK_FILTER_CONTINUE;
    }
}

} // namespace webshell::gtk
