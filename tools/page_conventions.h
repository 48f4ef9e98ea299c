#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestmor::embed {

// The rules that every local page keeps so that the content security policy (script hashes plus one style
// nonce per response) lets it run: only its own external script, only its one nonce-carrying style.
enum class PageRule {
    inline_script,   // a script element without src, or with content of its own
    event_handler,   // an inline event-handler attribute (on...=) on any element
    style_count,     // not exactly one style element
    style_nonce,     // the style element's nonce is not the placeholder
    style_position,  // the style element is not in the head
    external_style,  // a stylesheet link: styles come only from the page's own style element
    script_count,    // not exactly one script element
    script_position, // the script element is not the last element of the body
    script_src,      // the script element does not load the page's own script by its relative name
    script_missing,  // the page's own script is not in the folder
};

struct PageViolation {
    PageRule rule;
    std::string message; // names the line and what is wrong, for the build log
};

// The script that a page loads: "start.js" for index.html, otherwise the page's base name with ".js".
std::string own_script_of(std::string_view page_name);

// Checks one page (its file name, e.g. "quick.html", and its text). `script_exists` tells whether a file of
// that name is in the pages folder. An empty result means the page keeps every rule.
std::vector<PageViolation> check_page_conventions(std::string_view page_name, std::string_view html,
                                                  const std::function<bool(std::string_view)>& script_exists);

std::string_view describe(PageRule rule);

} // namespace kestmor::embed
