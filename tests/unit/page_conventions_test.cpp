/*
 * Checks check_page_conventions, which scans one page's HTML and reports each broken rule as a
 * violation carrying a PageRule and a message. Also checks own_script_of, which maps a page name
 * to the script that page must load. Pages are assembled from a fixed head, a style part and a
 * body, so each case changes only the part it tests. rules_of collapses the violations into a set
 * of rules and supplies a file-exists callback that knows only quick.js and start.js. The verdict
 * table therefore compares which rules fired, not how often or in what order.
 */
#include "page_conventions.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

using kestmor::embed::check_page_conventions;
using kestmor::embed::own_script_of;
using kestmor::embed::PageRule;

// Head without style or script; page() puts the style part right after it, before </head>.
constexpr std::string_view sample_head =
    "<!doctype html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<title>Kestmor</title>\n";
// The one style a page should carry: in the head, with the nonce placeholder and no other nonce.
constexpr std::string_view sample_style =
    "<style nonce=\"__KESTMOR_STYLE_NONCE__\">p { color: red }</style>\n";
// The page's own script by bare name, which the rules require to stand last in the body.
constexpr std::string_view sample_script = "<script src=\"quick.js\"></script>\n";

// A page of the folder, called quick.html, with the given head-end style part and body.
std::string page(std::string_view style, std::string_view body, std::string_view after_body = "") {
    // after_body lands between </body> and </html>, which the "element after the body" case uses.
    return std::string(sample_head) + std::string(style) + "</head>\n<body>\n" + std::string(body) +
           "</body>\n" + std::string(after_body) + "</html>\n";
}

// The default body is ordinary markup followed by the script, so it passes every rule on its own.
std::string
good_body(std::string_view before_script = "<main><p>hi</p><button id=\"b\">Go</button></main>\n") {
    return std::string(before_script) + std::string(sample_script);
}

std::set<PageRule> rules_of(std::string_view name, std::string_view html) {
    // Only these two names exist, so a page whose script is capture.js gets script_missing even
    // though its src is correct.
    const auto exists = [](std::string_view file) { return file == "quick.js" || file == "start.js"; };
    std::set<PageRule> rules;
    // A set drops repeats, so two handlers in one page still show as the single rule
    // event_handler.
    for (const auto& violation : check_page_conventions(name, html, exists)) {
        rules.insert(violation.rule);
    }
    return rules;
}

struct Case {
    std::string what;
    std::string html;
    std::set<PageRule> rules;
};

TEST(PageConventions, VerdictPerPage) {
    const std::string style(sample_style);
    // Each case lists exactly the rules it must break, and an empty set means the page passes. For
    // example, the inline script in the head breaks inline_script and, as a second script beside
    // quick.js, also script_count.
    const std::vector<Case> cases = {
        {"good page", page(style, good_body()), {}},
        {"comment, blank text and end tags after the script",
         page(style, good_body() + "<!-- end -->\n  \n"),
         {}},
        {"raw text may mention tags and handlers",
         page("<style nonce=\"__KESTMOR_STYLE_NONCE__\">a[onclick] { content: \"<script>\" }</style>",
              good_body("<title>x</title><p>onclick=x &lt;script&gt;</p>\n")),
         {}},
        {"quoted attribute values may hold > and quotes",
         page(style, good_body("<p title='a > b \"onclick=\"'>x</p>\n")),
         {}},
        {"upper-case markup",
         page("<STYLE NONCE=\"__KESTMOR_STYLE_NONCE__\"></STYLE>", "<SCRIPT SRC=\"quick.js\"></SCRIPT>"),
         {}},
        {"inline script in the head",
         page(style + "<script>alert(1)</script>\n", good_body()),
         {PageRule::inline_script, PageRule::script_count}},
        {"inline script as the only script", page(style, "<script>go()</script>"), {PageRule::inline_script}},
        {"script with src and content",
         page(style, "<script src=\"quick.js\">go()</script>\n"),
         {PageRule::inline_script}},
        {"self-closing script swallows the rest as its content",
         page(style, "<script src=\"quick.js\"/>\n<p>x</p>\n"),
         {PageRule::inline_script}},
        {"onclick on a button",
         page(style, good_body("<button onclick=\"go()\">Go</button>\n")),
         {PageRule::event_handler}},
        {"handler without a value, in upper case, inside SVG",
         page(style, good_body("<svg ONLOAD><circle r=\"1\"/></svg><img src=x onerror=y>\n")),
         {PageRule::event_handler}},
        {"two styles", page(style + style, good_body()), {PageRule::style_count}},
        {"no style", page("", good_body()), {PageRule::style_count}},
        {"style without placeholder", page("<style>p{}</style>", good_body()), {PageRule::style_nonce}},
        {"style with another nonce",
         page("<style nonce=\"abc\">p{}</style>", good_body()),
         {PageRule::style_nonce}},
        {"style in the body",
         page("", "<style nonce=\"__KESTMOR_STYLE_NONCE__\"></style>" + good_body()),
         {PageRule::style_position}},
        {"stylesheet link",
         page(style + "<link rel=\"preload stylesheet\" href=\"x.css\">\n", good_body()),
         {PageRule::external_style}},
        {"script not last",
         page(style, std::string(sample_script) + "<p>after</p>\n"),
         {PageRule::script_position}},
        {"script nested in the body's last element",
         page(style, "<main>" + std::string(sample_script) + "</main>\n"),
         {PageRule::script_position}},
        {"text after the script", page(style, good_body() + "trailing words\n"), {PageRule::script_position}},
        {"script in the head",
         page(style + std::string(sample_script), "<p>x</p>\n"),
         {PageRule::script_position}},
        {"element after the body",
         page(style, good_body(), "<div>late</div>\n"),
         {PageRule::script_position}},
        {"wrong src", page(style, "<script src=\"other.js\"></script>\n"), {PageRule::script_src}},
        {"absolute src", page(style, "<script src=\"/quick.js\"></script>\n"), {PageRule::script_src}},
        {"src with a path prefix",
         page(style, "<script src=\"./quick.js\"></script>\n"),
         {PageRule::script_src}},
        {"no script", page(style, "<p>x</p>\n"), {PageRule::script_count}},
        {"two external scripts",
         page(style, std::string(sample_script) + std::string(sample_script)),
         {PageRule::script_count}},
        {"a commented-out script does not count",
         page(style, "<!-- <script>x()</script> -->\n" + good_body()),
         {}},
    };
    for (const Case& c : cases) {
        // On failure the case's name and full HTML are printed, so the broken page can be read
        // directly.
        EXPECT_EQ(rules_of("quick.html", c.html), c.rules) << c.what << "\n" << c.html;
    }
}

// index.html is the one page here whose script does not share its stem; the others swap .html for
// .js.
TEST(PageConventions, OwnScriptNames) {
    EXPECT_EQ(own_script_of("index.html"), "start.js");
    EXPECT_EQ(own_script_of("quick.html"), "quick.js");
    EXPECT_EQ(own_script_of("capture.html"), "capture.js");
    EXPECT_EQ(own_script_of("computer.html"), "computer.js");
}

// A src that names the wrong script is script_src. A src that names the right script when the file
// does not exist is script_missing.
TEST(PageConventions, IndexLoadsStartAndTheScriptMustExist) {
    const std::string style(sample_style);
    EXPECT_EQ(rules_of("index.html", page(style, "<script src=\"start.js\"></script>")),
              std::set<PageRule>{});
    EXPECT_EQ(rules_of("index.html", page(style, "<script src=\"index.js\"></script>")),
              std::set<PageRule>{PageRule::script_src});
    EXPECT_EQ(rules_of("capture.html", page(style, "<script src=\"capture.js\"></script>")),
              std::set<PageRule>{PageRule::script_missing});
}

TEST(PageConventions, MessagesNameTheLineAndTheCulprit) {
    const auto violations = check_page_conventions(
        "quick.html", page(std::string(sample_style), good_body("<a onmouseover=\"x\">a</a>\n")),
        [](std::string_view) { return true; });
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_NE(violations[0].message.find("line 9"), std::string::npos) << violations[0].message;
    EXPECT_NE(violations[0].message.find("onmouseover"), std::string::npos) << violations[0].message;
}

} // namespace
