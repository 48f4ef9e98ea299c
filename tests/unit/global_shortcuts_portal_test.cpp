/*
 * Checks two helpers of the desktop global-shortcuts portal: one turns a shortcut into the
 * portal's trigger text, and one turns the portal's numeric response code into success or an error
 * text.
 */
#include "webshell/linux/global_shortcuts_portal.h"

#include <gtest/gtest.h>

namespace {

using webshell::Modifier;
using webshell::Modifiers;

// Each case pairs a shortcut with the exact trigger expected. An unknown key name expects an empty
// string, not a trigger that holds only the modifiers.
TEST(PortalTrigger, NamesModifiersInCapitalsAndTheKeyByItsKeysym) {
    struct Case {
        webshell::Shortcut shortcut;
        const char* trigger;
    };
    const Case cases[] = {
        {{Modifier::control | Modifier::alt, "Space"}, "CTRL+ALT+space"},
        // A letter is its unshifted keysym; Shift is a modifier of its own.
        {{Modifier::control | Modifier::shift, "O"}, "CTRL+SHIFT+o"},
        {{Modifiers{} | Modifier::super, "F12"}, "LOGO+F12"},
        // The order is fixed, whatever order the modifiers were given in.
        {{Modifier::shift | Modifier::super | Modifier::alt | Modifier::control, "Enter"},
         "CTRL+ALT+SHIFT+LOGO+Return"},
        {{Modifiers{} | Modifier::alt, "PageDown"}, "ALT+Next"},
        {{Modifiers{} | Modifier::control, "Plus"}, "CTRL+plus"},
        {{Modifiers{}, "7"}, "7"},
        {{Modifier::control | Modifier::alt, "NoSuchKey"}, ""},
    };
    for (const auto& c : cases) {
        // The shortcut's own text is streamed into the message, so a failing row shows which
        // shortcut it was.
        EXPECT_EQ(webshell::portal_trigger(c.shortcut), c.trigger) << c.shortcut.text();
    }
}

TEST(PortalResponse, OnlyZeroIsSuccess) {
    EXPECT_TRUE(webshell::portal_response_outcome(0));
    // The codes run from the small nonzero values up to the largest uint32. Each one must fail and
    // carry a non-empty error text.
    for (const std::uint32_t code : {1u, 2u, 3u, 4294967295u}) {
        const auto outcome = webshell::portal_response_outcome(code);
        ASSERT_FALSE(outcome) << code;
        EXPECT_FALSE(outcome.error().empty()) << code;
    }
    // Code 1 must read as a cancellation, and a code with no special meaning, such as 7, must show
    // its number in the text.
    EXPECT_NE(webshell::portal_response_outcome(1).error().find("cancelled"), std::string::npos);
    EXPECT_NE(webshell::portal_response_outcome(7).error().find('7'), std::string::npos);
}

} // namespace
