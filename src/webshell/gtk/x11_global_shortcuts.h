#pragma once

#include "webshell/core/shortcut.h"

#include <expected>
#include <functional>
#include <gdk/gdk.h>
#include <string>
#include <vector>

namespace webshell::gtk {

// System-wide shortcuts as passive key grabs on the X root window, read through a GDK event filter. Each
// shortcut is grabbed four times, with and without Caps Lock and Num Lock, so that those locks do not
// change what the keys do. A grab that another program holds already is refused with the X error's text.
class X11GlobalShortcuts {
public:
    using Handler = std::function<void(const Shortcut& shortcut, ShortcutState state)>;

    // On the main thread, after the toolkit has opened its display.
    explicit X11GlobalShortcuts(Handler handler);
    ~X11GlobalShortcuts();
    X11GlobalShortcuts(const X11GlobalShortcuts&) = delete;
    X11GlobalShortcuts& operator=(const X11GlobalShortcuts&) = delete;

    std::expected<void, std::string> add(const Shortcut& shortcut);

private:
    struct Grab {
        Shortcut shortcut;
        int keycode = 0;
        unsigned modifiers = 0;
        // A held key repeats its press without a release in between; only the first press counts.
        bool held = false;
    };

    static GdkFilterReturn on_event(GdkXEvent* xevent, GdkEvent*, gpointer self);
    void grab(const Grab& grab, bool take);
    std::vector<unsigned> lock_variants() const;

    Handler m_handler;
    GdkWindow* m_root = nullptr;
    std::vector<Grab> m_grabs;
};

} // namespace webshell::gtk
