#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestmor::embed {

struct HtmlAttribute {
    std::string name; // lower case
    std::string value;
};

// One tag or run of text of an HTML document, as far as the page checks need to see it. Comments, the
// doctype and processing instructions are dropped.
struct HtmlToken {
    enum class Kind { start_tag, end_tag, text };

    Kind kind = Kind::text;
    std::string name; // lower-case tag name; empty for text
    std::vector<HtmlAttribute> attributes;
    // The raw text between a script, style, title or textarea start tag and its end tag; the text itself
    // for a text token.
    std::string content;
    std::size_t line = 1;

    const HtmlAttribute* attribute(std::string_view attribute_name) const;
};

// Splits a document into tags and text the way a browser's tokenizer does for well-formed pages: quoted
// attribute values may hold ">", and the content of script and style elements is raw text in which only
// the matching end tag counts. It never fails; malformed markup yields whatever tokens it resembles.
std::vector<HtmlToken> scan_html(std::string_view html);

} // namespace kestmor::embed
