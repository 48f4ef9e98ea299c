/*
 * Tests parse_accelerator on menu-style accelerator text: accepted spellings must come out in one
 * normalised form through text(), malformed ones must fail with an error that quotes the input,
 * and Shortcuts compare equal only when modifiers and key match.
 */
#include "webshell/core/shortcut.h"

#include <gtest/gtest.h>

namespace {

using webshell::Modifier;
using webshell::Modifiers;

TEST(Accelerator, ReadsTheMenuNotation) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Modifier names are case-insensitive and come out in a fixed order, Ctrl before Shift, and
    // keys are normalised: o to O, Return to Enter, Esc to Escape, and the plus and minus keys to
    // Plus and Minus.
    const Case cases[] = {
        {"CmdOrCtrl+Shift+K", "Ctrl+Shift+K"},
        {"CmdOrCtrl+Q", "Ctrl+Q"},
        {"CommandOrControl+N", "Ctrl+N"},
        // Command and Option are this platform's Control and Alt.
        {"Command+Shift+O", "Ctrl+Shift+O"},
        {"Option+Space", "Alt+Space"},
        {"alt+space", "Alt+Space"},
        {"Shift+CmdOrCtrl+o", "Ctrl+Shift+O"},
        {"Super+F12", "Super+F12"},
        {"Meta+Return", "Super+Enter"},
        {"Ctrl++", "Ctrl+Plus"},
        {"Ctrl+-", "Ctrl+Minus"},
        {"Esc", "Escape"},
        {"7", "7"},
        {"F1", "F1"},
        {"F24", "F24"},
    };
    for (const auto& c : cases) {
        const auto shortcut = webshell::parse_accelerator(c.text);
        ASSERT_TRUE(shortcut) << c.text << ": " << shortcut.error();
        EXPECT_EQ(shortcut->text(), c.expected) << c.text;
    }
}

TEST(Accelerator, RefusesWhatIsNoKeyCombination) {
    for (const char* text :
         {"", "Ctrl+", "Ctrl+Shift", "Hyper+K", "Ctrl+Ctrl+K", "Ctrl+KK", "F0", "F25", "F01", "Ctrl+K+"}) {
        const auto shortcut = webshell::parse_accelerator(text);
        EXPECT_FALSE(shortcut) << '"' << text << "\" read as " << (shortcut ? shortcut->text() : "");
        if (!shortcut) {
            // The error must contain the rejected input; for the empty text this holds for any
            // error.
            EXPECT_NE(shortcut.error().find(text), std::string::npos) << shortcut.error();
        }
    }
}

TEST(Accelerator, EqualShortcutsHaveTheSameModifiersAndKey) {
    // A Shortcut built from Modifier::alt and Space must equal the parsed one; an extra modifier
    // or another key makes them differ.
    const webshell::Shortcut quick{Modifiers{} | Modifier::alt, "Space"};
    EXPECT_EQ(*webshell::parse_accelerator("Alt+Space"), quick);
    EXPECT_NE(*webshell::parse_accelerator("Ctrl+Alt+Space"), quick);
    EXPECT_NE(*webshell::parse_accelerator("Alt+Enter"), quick);
}

} // namespace
