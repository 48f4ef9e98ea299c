#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace webshell {

// Modifier keys as this platform has them. The menu notation's Command (and CmdOrCtrl) is Control here and
// its Option is Alt.
enum class Modifier : unsigned {
    shift = 1u << 0,
    control = 1u << 1,
    alt = 1u << 2,
    super = 1u << 3,
};

struct Modifiers {
    unsigned bits = 0;

    bool has(Modifier modifier) const { return (bits & unsigned(modifier)) != 0; }
    Modifiers operator|(Modifier modifier) const { return {bits | unsigned(modifier)}; }
    bool operator==(const Modifiers&) const = default;
};

inline Modifiers operator|(Modifier a, Modifier b) {
    return Modifiers{unsigned(a) | unsigned(b)};
}

// A key with its modifiers: a menu item's accelerator or a global shortcut. `key` is a canonical key name:
// an upper-case letter, a digit, "F1" to "F24", or one of "Space", "Tab", "Enter", "Escape", "Backspace",
// "Delete", "Insert", "Home", "End", "PageUp", "PageDown", "Up", "Down", "Left", "Right", "Plus", "Minus",
// "Equal", "Comma", "Period", "Slash".
struct Shortcut {
    Modifiers modifiers;
    std::string key;

    bool operator==(const Shortcut&) const = default;
    // The readable form, modifiers first: "Ctrl+Shift+O", "Alt+Space".
    std::string text() const;
};

// Reads the menu notation: modifiers and one key joined by "+", such as "CmdOrCtrl+Shift+K" or "Alt+Space".
// Names are matched without regard to case. Modifiers: CmdOrCtrl, CommandOrControl, Cmd, Command, Ctrl,
// Control, Alt, Option, Shift, Super, Meta.
std::expected<Shortcut, std::string> parse_accelerator(std::string_view text);

// The X keysym name of a canonical key name, in its unshifted form ("O" gives "o", "Space" gives "space"):
// the key as X key grabs, menu services and desktop portals name it. Empty for none.
std::string keysym_name(const std::string& key);

enum class ShortcutState { pressed, released };

} // namespace webshell
