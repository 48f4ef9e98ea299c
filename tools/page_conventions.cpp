/*
 * Checks one HTML page against the embedding conventions and returns every breach as a rule and a
 * message. The page may have no inline script or inline handlers and no stylesheet links. It must
 * have one style element in the head, carrying the nonce placeholder. It must also have one script
 * element, the last in the body, that loads the page's own script, which the caller confirms
 * exists. PageCheck gets tokens from scan_html and checks each start tag in document order. It
 * then checks the element counts and the one script's place and source. describe gives the short
 * rule each violation breaks.
 */
#include "page_conventions.h"

#include "html_scan.h"

#include <algorithm>
#include <sstream>

namespace kestmor::embed {
namespace {

// The nonce attribute must equal this text exactly, or the style is reported.
constexpr std::string_view style_nonce_placeholder = "__KESTMOR_STYLE_NONCE__";

// Uses the same whitespace set as the scanner; empty text counts as blank.
bool is_blank(std::string_view text) {
    return std::ranges::all_of(
        text, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; });
}

bool is_stylesheet_link(const HtmlToken& tag) {
    if (tag.name != "link") {
        return false;
    }
    const HtmlAttribute* rel = tag.attribute("rel");
    if (rel == nullptr) {
        return false;
    }
    // rel is a list of words separated by whitespace, compared without case, so rel="Alternate
    // StyleSheet" is a stylesheet link.
    std::istringstream tokens(rel->value);
    for (std::string token; tokens >> token;) {
        std::ranges::transform(token, token.begin(), [](unsigned char c) { return std::tolower(c); });
        if (token == "stylesheet") {
            return true;
        }
    }
    return false;
}

std::string at_line(std::size_t line) {
    return "line " + std::to_string(line) + ": ";
}

// True when nothing but blank text and the end tags of body and html follow the token at `index` (a
// script's end tag). Anything after the body's end tag still lands in the body, so it counts too.
bool last_in_body(const std::vector<HtmlToken>& tokens, std::size_t index) {
    // Comments never reach here because the scanner drops them. A start tag, any other end tag or
    // text that is not blank after the script fails the check.
    for (std::size_t next = index + 1; next < tokens.size(); ++next) {
        const HtmlToken& token = tokens[next];
        const bool allowed =
            token.kind == HtmlToken::Kind::text
                ? is_blank(token.content)
                : token.kind == HtmlToken::Kind::end_tag && (token.name == "body" || token.name == "html");
        if (!allowed) {
            return false;
        }
    }
    return true;
}

class PageCheck {
public:
    PageCheck(std::string_view page_name, const std::function<bool(std::string_view)>& script_exists)
        : m_page_name(page_name), m_script_exists(script_exists) {}

    // Messages come in this order: per-tag findings in document order, then the style count, then
    // the script count or the checks of the single script.
    std::vector<PageViolation> run(std::string_view html) {
        const std::vector<HtmlToken> tokens = scan_html(html);
        bool in_body = false;
        std::vector<std::size_t> scripts;
        std::size_t styles = 0;
        for (std::size_t index = 0; index < tokens.size(); ++index) {
            const HtmlToken& token = tokens[index];
            if (token.kind != HtmlToken::Kind::start_tag) {
                continue;
            }
            // Once a body start tag is seen, in_body stays true. A style is judged by the state
            // when it is reached, but the script by the state after the whole page, so a page
            // without a body start tag always fails script_position.
            in_body = in_body || token.name == "body";
            // Every start tag is checked for handlers, script and style included.
            check_event_handlers(token);
            if (token.name == "script") {
                scripts.push_back(index);
                check_inline_script(token);
            } else if (token.name == "style") {
                ++styles;
                check_style(token, in_body);
            } else if (is_stylesheet_link(token)) {
                add(PageRule::external_style, at_line(token.line) +
                                                  "a stylesheet link; the page's styles belong "
                                                  "in its one style element");
            }
        }
        if (styles != 1) {
            add(PageRule::style_count,
                "has " + std::to_string(styles) + " style elements, expected exactly one");
        }
        // With no script or with several, each script still got its inline check, but no place or
        // source check is made.
        if (scripts.size() != 1) {
            add(PageRule::script_count,
                "has " + std::to_string(scripts.size()) + " script elements, expected exactly one");
        } else {
            check_own_script(tokens, scripts.front(), in_body);
        }
        return std::move(m_violations);
    }

private:
    void add(PageRule rule, std::string message) { m_violations.push_back({rule, std::move(message)}); }

    void check_event_handlers(const HtmlToken& tag) {
        for (const HtmlAttribute& attribute : tag.attributes) {
            // Names are lower case, so "ONCLICK" is caught. An attribute named just "on" is not.
            if (attribute.name.size() > 2 && attribute.name.starts_with("on")) {
                add(PageRule::event_handler, at_line(tag.line) + "<" + tag.name +
                                                 "> has the inline event handler " + attribute.name +
                                                 "; attach handlers from the page's script");
            }
        }
    }

    void check_inline_script(const HtmlToken& tag) {
        if (tag.attribute("src") == nullptr) {
            add(PageRule::inline_script, at_line(tag.line) + "a script element without src (inline script)");
        } else if (!is_blank(tag.content)) {
            add(PageRule::inline_script, at_line(tag.line) + "a script element with content of its own");
        }
    }

    // One style element can report both a wrong nonce and a place in the body.
    void check_style(const HtmlToken& tag, bool in_body) {
        const HtmlAttribute* nonce = tag.attribute("nonce");
        if (nonce == nullptr || nonce->value != style_nonce_placeholder) {
            add(PageRule::style_nonce, at_line(tag.line) + "the style element must carry nonce=\"" +
                                           std::string(style_nonce_placeholder) + "\"");
        }
        if (in_body) {
            add(PageRule::style_position, at_line(tag.line) + "the style element must be in the head");
        }
    }

    void check_own_script(const std::vector<HtmlToken>& tokens, std::size_t index, bool in_body) {
        const HtmlToken& tag = tokens[index];
        // The scanner always follows a script start tag with its end tag.
        if (!in_body || !last_in_body(tokens, index + 1)) {
            add(PageRule::script_position,
                at_line(tag.line) + "the script element must be the last element of the body");
        }
        // A script without src was already reported as inline, so only its place is checked.
        const HtmlAttribute* src = tag.attribute("src");
        if (src == nullptr) {
            return;
        }
        const std::string expected = own_script_of(m_page_name);
        if (src->value != expected) {
            add(PageRule::script_src,
                at_line(tag.line) + "the script loads \"" + src->value + "\", expected \"" + expected + "\"");
        } else if (!m_script_exists(expected)) {
            add(PageRule::script_missing,
                at_line(tag.line) + "its script " + expected + " is not in the folder");
        }
    }

    std::string_view m_page_name;
    // Only a reference is held, so a PageCheck must not outlive the callback;
    // check_page_conventions uses a temporary that lasts through run.
    const std::function<bool(std::string_view)>& m_script_exists;
    std::vector<PageViolation> m_violations;
};

} // namespace

std::string own_script_of(std::string_view page_name) {
    if (page_name == "index.html") {
        return "start.js";
    }
    // Only the last extension is dropped: "a.b.html" gives "a.b.js". With no dot, rfind gives npos
    // and the whole name is kept, so "notes" gives "notes.js".
    const auto dot = page_name.rfind('.');
    return std::string(page_name.substr(0, dot)) + ".js";
}

std::vector<PageViolation>
check_page_conventions(std::string_view page_name, std::string_view html,
                       const std::function<bool(std::string_view)>& script_exists) {
    return PageCheck(page_name, script_exists).run(html);
}

std::string_view describe(PageRule rule) {
    switch (rule) {
    case PageRule::inline_script:
        return "no inline script";
    case PageRule::event_handler:
        return "no inline event handler";
    case PageRule::style_count:
        return "exactly one style element";
    case PageRule::style_nonce:
        return "the style element carries the nonce placeholder";
    case PageRule::style_position:
        return "the style element is in the head";
    case PageRule::external_style:
        return "no style from another file";
    case PageRule::script_count:
        return "exactly one script element";
    case PageRule::script_position:
        return "the script element is the last element of the body";
    case PageRule::script_src:
        return "the script element loads the page's own script";
    case PageRule::script_missing:
        return "the page's own script is in the folder";
    }
    // Reached only for a value outside the listed enumerators.
    return "page convention";
}

} // namespace kestmor::embed
