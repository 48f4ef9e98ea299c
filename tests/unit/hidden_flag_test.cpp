/*
 * Checks that has_hidden_flag counts an argument only when it equals "--hidden" byte for byte, at
 * any position in the list.
 */
#include "lib/startup/hidden_flag.h"

#include <gtest/gtest.h>

namespace {

struct HiddenCase {
    const char* name;
    std::vector<std::string> args;
    bool hidden;
};

// The first element counts too, as the case holding only "--hidden" shows, and an empty list has
// no flag. Bytes are compared raw: an invalid byte inside the flag spoils it, while one in another
// argument does not.
TEST(HiddenFlag, OnlyTheExactArgumentCounts) {
    const std::vector<HiddenCase> cases = {
        {"no arguments", {"kestmor"}, false},
        {"alone", {"kestmor", "--hidden"}, true},
        {"twice", {"kestmor", "--hidden", "--hidden"}, true},
        {"after another argument", {"kestmor", "kestmor://chat", "--hidden"}, true},
        {"as the program path", {"--hidden"}, true},
        {"with a value", {"kestmor", "--hidden=1"}, false},
        {"upper case", {"kestmor", "--HIDDEN"}, false},
        {"mixed case", {"kestmor", "--Hidden"}, false},
        {"one dash", {"kestmor", "-hidden"}, false},
        {"trailing space", {"kestmor", "--hidden "}, false},
        {"invalid UTF-8 around it", {"kestmor", std::string("--hidden\xff", 9)}, false},
        {"invalid UTF-8 before a real flag", {"kestmor", std::string("\xc3\x28", 2), "--hidden"}, true},
        {"empty command line", {}, false},
    };
    // The case name goes into the failure message, so a failing row is named.
    for (const auto& c : cases) {
        EXPECT_EQ(kestmor::has_hidden_flag(c.args), c.hidden) << c.name;
    }
}

} // namespace
