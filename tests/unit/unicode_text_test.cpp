#include "webshell/core/unicode_text.h"

#include <gtest/gtest.h>

namespace {

using webshell::count_characters;
using webshell::first_characters;
using webshell::is_blank;

TEST(UnicodeText, CountsScalarValuesNotBytes) {
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"", 0},
        {"abc", 3},
        {"\xc3\xa4\xc3\xb6", 2},   // äö: two bytes each
        {"\xe2\x8c\xa5 Space", 7}, // ⌥: three bytes
        {"\xf0\x9f\x98\x80x", 2},  // an emoji outside the BMP counts once
        {"e\xcc\x81", 2},          // e and a combining accent: two code points, one symbol
        {std::string(1, '\0'), 1}, // NUL is a character like any other
    };
    for (const auto& [text, count] : cases) {
        EXPECT_EQ(count_characters(text), count) << text;
    }
}

TEST(UnicodeText, IllFormedInputCountsOnePerMaximalSubpartAndNeverCrashes) {
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"\xff", 1},
        {"a\x80"
         "b",
         3},
        {"\xe2\x8c", 1}, // a cut-off three-byte sequence is one subpart
        {"\xe2\x8c"
         "a",
         2},                     // ...and what follows it is read afresh
        {"\xf0\x9f\x98", 1},     // a cut-off four-byte sequence
        {"\xc0\xaf", 2},         // an overlong form: C0 never starts a character
        {"\xed\xa0\x80", 3},     // an encoded surrogate: ED allows only 80-9F next
        {"\xf4\x90\x80\x80", 4}, // above U+10FFFF
        {"\xe0\x80\x80", 3},     // overlong three-byte form
    };
    for (const auto& [text, count] : cases) {
        EXPECT_EQ(count_characters(text), count) << testing::PrintToString(text);
    }
}

TEST(UnicodeText, CutsAtCharacterBoundaries) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string kept;
    };
    const std::vector<Case> cases = {
        {"abc", 5, "abc"},
        {"abc", 3, "abc"},
        {"abc", 2, "ab"},
        {"abc", 0, ""},
        {"\xf0\x9f\x98\x80\xf0\x9f\x98\x81", 1, "\xf0\x9f\x98\x80"},
        {"\xc3\xa4"
         "b",
         1, "\xc3\xa4"},
        {"e\xcc\x81x", 1, "e"}, // a cut may fall inside a symbol made of several code points
        {"\xe2\x8c"
         "ab",
         2,
         "\xe2\x8c"
         "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(first_characters(c.text, c.limit), c.kept)
            << testing::PrintToString(c.text) << " " << c.limit;
        std::string in_place = c.text;
        webshell::keep_first_characters(in_place, c.limit);
        EXPECT_EQ(in_place, c.kept);
    }
}

TEST(UnicodeText, BlankMeansEmptyOrOnlyUnicodeWhiteSpace) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {" \t\r\n\v\f", true},
        {"\xc2\xa0", true},                 // no-break space
        {"\xc2\x85", true},                 // next line
        {"\xe1\x9a\x80", true},             // ogham space mark
        {"\xe2\x80\x80\xe2\x80\x8a", true}, // en quad, hair space
        {"\xe2\x80\xa8\xe2\x80\xa9", true}, // line and paragraph separators
        {"\xe2\x80\xaf\xe2\x81\x9f\xe3\x80\x80", true},
        {"\xe2\x80\x8b", false}, // zero width space is not White_Space
        {"\xef\xbb\xbf", false}, // nor is the byte-order mark
        {"  a  ", false},
        {" \xff ", false}, // ill-formed bytes are not white space
        {std::string(1, '\0'), false},
    };
    for (const auto& [text, blank] : cases) {
        EXPECT_EQ(is_blank(text), blank) << testing::PrintToString(text);
    }
}

} // namespace

TEST(UnicodeText, KeepsTheLastCharactersFromABoundary) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string kept;
    };
    const std::vector<Case> cases = {
        {"abc", 5, "abc"},
        {"abc", 2, "bc"},
        {"abc", 0, ""},
        {"\xf0\x9f\x98\x80\xf0\x9f\x98\x81", 1, "\xf0\x9f\x98\x81"},
        {"a\xc3\xa4\xe2\x8c\xa5", 2, "\xc3\xa4\xe2\x8c\xa5"},
        // Ill-formed subparts are cut where a forward decoder sees them.
        {"\xe2\x8c"
         "ab",
         2, "ab"},
        {"x\xf0\x9f\x98", 1, "\xf0\x9f\x98"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(webshell::last_characters(c.text, c.limit), c.kept)
            << testing::PrintToString(c.text) << " " << c.limit;
    }
}

TEST(UnicodeText, TellsWellFormedUtf8FromIllFormed) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"plain ascii that is longer than one word of eight bytes", true},
        {"\xc3\xa4\xe2\x8c\xa5\xf0\x9f\x98\x80", true},
        {std::string(1, '\0'), true},
        {"0123456789abcdef\xf0\x9f\x98\x80", true},
        {"0123456789abcdef\xff", false},
        {"\xff\xfe", false},
        {"abc\xe2\x8c", false},  // cut off at the end
        {"\xc0\xaf", false},     // overlong
        {"\xed\xa0\x80", false}, // a surrogate
        {"\xf4\x90\x80\x80", false},
        {"12345678\x80", false},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(webshell::is_valid_utf8(text), valid) << testing::PrintToString(text);
    }
}
