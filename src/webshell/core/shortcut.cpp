/*
 * Converts menu-style accelerator text into a Shortcut with a canonical key name, and turns that
 * key name into an X keysym name. parse_accelerator splits off the modifiers joined by "+" through
 * modifier_named. It then maps the remaining key through key_named.
 */
#include "webshell/core/shortcut.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace webshell {
namespace {

std::string lower(std::string_view text) {
    std::string result(text);
    // Goes byte by byte through unsigned char, so bytes above 127 never reach tolower as negative
    // values. The lookup tables hold lower-case names.
    std::ranges::transform(result, result.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return result;
}

std::expected<Modifier, std::string> modifier_named(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, Modifier>, 11> modifiers{{
        {"cmdorctrl", Modifier::control},
        {"commandorcontrol", Modifier::control},
        {"cmd", Modifier::control},
        {"command", Modifier::control},
        {"ctrl", Modifier::control},
        {"control", Modifier::control},
        {"alt", Modifier::alt},
        {"option", Modifier::alt},
        {"shift", Modifier::shift},
        {"super", Modifier::super},
        {"meta", Modifier::super},
    }};
    const std::string wanted = lower(name);
    for (const auto& [known, modifier] : modifiers) {
        if (known == wanted) {
            return modifier;
        }
    }
    return std::unexpected("unknown modifier `" + std::string(name) + "`");
}

std::expected<std::string, std::string> key_named(std::string_view name) {
    // A single letter or digit is its own key, upper-cased: "k" gives "K" and "7" gives "7".
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
        return std::string(1, char(std::toupper(static_cast<unsigned char>(name[0]))));
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 28> keys{{
        {"space", "Space"},
        {"tab", "Tab"},
        {"enter", "Enter"},
        {"return", "Enter"},
        {"escape", "Escape"},
        {"esc", "Escape"},
        {"backspace", "Backspace"},
        {"delete", "Delete"},
        {"insert", "Insert"},
        {"home", "Home"},
        {"end", "End"},
        {"pageup", "PageUp"},
        {"pagedown", "PageDown"},
        {"up", "Up"},
        {"down", "Down"},
        {"left", "Left"},
        {"right", "Right"},
        {"plus", "Plus"},
        {"minus", "Minus"},
        {"-", "Minus"},
        {"equal", "Equal"},
        {"=", "Equal"},
        {"comma", "Comma"},
        {",", "Comma"},
        {"period", "Period"},
        {".", "Period"},
        {"slash", "Slash"},
        {"/", "Slash"},
    }};
    const std::string wanted = lower(name);
    for (const auto& [known, canonical] : keys) {
        if (known == wanted) {
            return std::string(canonical);
        }
    }
    // A function key is "f" followed by one or two digits from 1 to 24, with no leading zero. "f5"
    // gives "F5" and "f24" gives "F24", while "f0", "f07" and "f25" are rejected.
    if (wanted.size() >= 2 && wanted.size() <= 3 && wanted[0] == 'f' &&
        std::all_of(wanted.begin() + 1, wanted.end(), [](unsigned char c) { return std::isdigit(c); })) {
        const int number = std::stoi(wanted.substr(1));
        if (number >= 1 && number <= 24 && wanted[1] != '0') {
            return "F" + std::to_string(number);
        }
    }
    return std::unexpected("unknown key `" + std::string(name) + "`");
}

} // namespace

std::string Shortcut::text() const {
    std::string result;
    const std::array<std::pair<Modifier, const char*>, 4> names{{
        {Modifier::control, "Ctrl+"},
        {Modifier::alt, "Alt+"},
        {Modifier::shift, "Shift+"},
        {Modifier::super, "Super+"},
    }};
    // The fixed order makes the text independent of how the accelerator was written:
    // "Shift+Ctrl+o" and "ctrl+shift+O" both read "Ctrl+Shift+O".
    for (const auto& [modifier, name] : names) {
        if (modifiers.has(modifier)) {
            result += name;
        }
    }
    return result + key;
}

std::expected<Shortcut, std::string> parse_accelerator(std::string_view text) {
    Shortcut shortcut;
    std::string_view rest = text;
    // Each pass takes the text up to the next "+" as a modifier. "Ctrl++" gives Ctrl and leaves
    // "+", and "Alt+Space" gives Alt and leaves "Space". The loop stops when no "+" follows the
    // first character.
    for (;;) {
        // A "+" right at the start of what is left, or after another "+", is the key itself.
        const auto plus = rest.find('+', 1);
        if (plus == std::string_view::npos) {
            break;
        }
        const auto modifier = modifier_named(rest.substr(0, plus));
        if (!modifier) {
            return std::unexpected("invalid accelerator `" + std::string(text) + "`: " + modifier.error());
        }
        // A repeated modifier is an error, and so are two aliases of one modifier, as in
        // "Cmd+Ctrl+K".
        if (shortcut.modifiers.has(*modifier)) {
            return std::unexpected("invalid accelerator `" + std::string(text) + "`: a modifier given twice");
        }
        shortcut.modifiers = shortcut.modifiers | *modifier;
        rest.remove_prefix(plus + 1);
    }
    // Empty text, or text ending in a joining "+" such as "Ctrl+", leaves nothing for the key.
    if (rest.empty()) {
        return std::unexpected("invalid accelerator `" + std::string(text) + "`: no key");
    }
    // A lone "+" is the plus key; key_named would not match it, since its table holds only the
    // word "plus".
    auto key = rest == "+" ? std::expected<std::string, std::string>("Plus") : key_named(rest);
    if (!key) {
        return std::unexpected("invalid accelerator `" + std::string(text) + "`: " + key.error());
    }
    shortcut.key = std::move(*key);
    return shortcut;
}

std::string keysym_name(const std::string& key) {
    // Single-character canonical keys are letters and digits, and their keysym is the character
    // itself in lower case.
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

} // namespace webshell
