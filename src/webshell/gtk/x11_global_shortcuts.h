#pragma once

#include "webshell/core/shortcut.h"
#include "webshell/gtk/global_shortcuts.h"

#include <expected>
#include <functional>
#include <gdk/gdk.h>
#include <string>
#include <vector>

namespace webshell::gtk {

// System-wide shortcuts as passive key grabs on the X root window, read through a GDK event filter. Each
// shortcut is grabbed four times, with and without Caps Lock and Num Lock, so that those locks do not
// change what the keys do. A grab that another program holds already is refused with the X error's text.
//
// While a grabbed shortcut is held, the X server reports the keyboard focus as gone to the grab; GDK would
// pass that on as the focused window losing the focus, which is not what happened to the user (and a
// window that hides when it loses the focus would hide under the shortcut meant to hide it). So the focus
// change of our own grab is kept from GDK, and focus moves while it is held are passed on as ordinary ones.
class X11GlobalShortcuts : public GlobalShortcuts {
public:
    // On the main thread, after the toolkit has opened its display.
    explicit X11GlobalShortcuts(Handler handler);
    ~X11GlobalShortcuts() override;

protected:
    // Key grabs have no place for a description.
    std::expected<void, std::string> add_impl(const Shortcut& shortcut,
                                              const std::string& description) override;

private:
    struct Grab {
        Shortcut shortcut;
        int keycode = 0;
        unsigned modifiers = 0;
        // A held key repeats its press without a release in between; only the first press counts.
        bool held = false;
    };

    static GdkFilterReturn on_event(GdkXEvent* xevent, GdkEvent*, gpointer self);
    GdkFilterReturn on_key(bool press, unsigned keycode, unsigned state);
    // `mode` is the event's focus mode, which this may rewrite.
    GdkFilterReturn on_focus(bool out, int& mode);
    // The grab whose press this is, or none.
    Grab* pressed_grab(unsigned keycode, unsigned state);
    // Whether the press of one of our shortcuts (the one that started a grab) is queued or arrives at once.
    bool own_press_coming();
    void grab(const Grab& grab, bool take);
    std::vector<unsigned> lock_variants() const;

    Handler m_handler;
    GdkWindow* m_root = nullptr;
    std::vector<Grab> m_grabs;
    // Set from the focus change that our grab caused until the shortcut's key is let go.
    bool m_own_grab = false;
    // The input extension's major opcode, which marks its events; -1 without it.
    int m_input_opcode = -1;
};

} // namespace webshell::gtk
