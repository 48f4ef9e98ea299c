#include "webshell/core/quoted_text.h"

#include <gtest/gtest.h>

namespace {

TEST(QuotedForDisplay, EscapesWhatCouldBreakOrForgeALineAndKeepsTheRest) {
    struct Case {
        std::string_view text;
        std::string_view shown;
    };
    using namespace std::string_view_literals;
    const Case cases[] = {
        {"bin/kestmor", R"("bin/kestmor")"},
        {"", R"("")"},
        {"x\nkestmor: update failed: forged", R"("x\nkestmor: update failed: forged")"},
        {"a\rb\tc\bd\fe", R"("a\rb\tc\bd\fe")"},
        {"nul\0end"sv, R"("nul\u0000end")"},
        {"\x1b[2Jescape\x7f", R"("\u001b[2Jescape\u007f")"},
        {"quote \" and backslash \\", R"("quote \" and backslash \\")"},
        // C1 controls, which a terminal may take for escape sequences, written as UTF-8.
        {"next\xc2\x85line \xc2\x9b", R"("next\u0085line \u009b")"},
        // Characters past them stand as they are.
        {"gr\xc3\xbc\xc3\x9f \xc2\xa0 \xe2\x80\xa8 \xf0\x9f\x99\x82",
         "\"gr\xc3\xbc\xc3\x9f \xc2\xa0 \xe2\x80\xa8 \xf0\x9f\x99\x82\""},
        // Bytes outside well-formed UTF-8: a lone continuation, an overlong form, a surrogate, a cut
        // sequence.
        {"\x80 \xc0\xaf \xed\xa0\x80 \xe2\x82", R"("\x80 \xc0\xaf \xed\xa0\x80 \xe2\x82")"},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(webshell::quoted_for_display(text), shown);
    }
}

} // namespace
