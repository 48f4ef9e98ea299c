/*
 * Turns HTML text into start-tag, end-tag and text tokens in one forward pass. Scanner keeps a
 * cursor into the borrowed text, and each kind of construct has a routine that reads it, advances
 * the cursor and appends tokens. After every script, style, title or textarea start tag comes an
 * end-tag token, real or made up, with the raw text stored on the start tag. Line numbers come
 * from a newline count that only moves forward. The scanner never reports an error; input that is
 * cut short ends whatever construct is open.
 */
#include "html_scan.h"

#include <algorithm>
#include <array>

namespace kestmor::embed {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char to_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Both sides are lowered through the projections, so "</SCRIPT" matches the name "script". A text
// shorter than the prefix never matches.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::ranges::equal(text.substr(0, prefix.size()), prefix, {}, to_lower, to_lower);
}

// The name must already be lower case, as tag_name makes it.
bool has_raw_text(std::string_view tag_name) {
    constexpr std::array<std::string_view, 4> raw_text_elements = {"script", "style", "title", "textarea"};
    return std::ranges::find(raw_text_elements, tag_name) != raw_text_elements.end();
}

class Scanner {
public:
    explicit Scanner(std::string_view html) : m_html(html) {}

    // Can run only once, because the tokens are moved out at the end. Every branch moves the
    // cursor forward by at least one character, so the loop ends. A "<" followed by neither "!",
    // "?", "/" nor a letter, as in "a < b", goes to text().
    std::vector<HtmlToken> run() {
        while (m_at < m_html.size()) {
            if (m_html[m_at] != '<') {
                text();
            } else if (rest().starts_with("<!--")) {
                skip_past("-->", 4);
            } else if (rest().starts_with("<!") || rest().starts_with("<?")) {
                skip_past(">", 2);
            } else if (rest().starts_with("</") && m_at + 2 < m_html.size() && is_letter(m_html[m_at + 2])) {
                end_tag();
            } else if (rest().starts_with("</")) {
                skip_past(">", 2);
            } else if (m_at + 1 < m_html.size() && is_letter(m_html[m_at + 1])) {
                start_tag();
            } else {
                text();
            }
        }
        return std::move(m_tokens);
    }

private:
    std::string_view rest() const { return m_html.substr(m_at); }

    // Counts newlines only between the last offset asked for and this one, so the whole scan costs
    // linear time. Offsets must not decrease; the cursor only moves forward, so callers keep this.
    std::size_t line_at(std::size_t offset) {
        for (; m_counted < offset; ++m_counted) {
            if (m_html[m_counted] == '\n') {
                ++m_line;
            }
        }
        return m_line;
    }

    // The search starts after the opener, so "<!-->" does not end at its own "--". Without a
    // terminator the rest of the input is consumed.
    void skip_past(std::string_view terminator, std::size_t opener_length) {
        const auto end = m_html.find(terminator, m_at + opener_length);
        m_at = end == std::string_view::npos ? m_html.size() : end + terminator.size();
    }

    void skip_spaces() {
        while (m_at < m_html.size() && is_space(m_html[m_at])) {
            ++m_at;
        }
    }

    std::string tag_name() {
        std::string name;
        while (m_at < m_html.size() && !is_space(m_html[m_at]) && m_html[m_at] != '/' &&
               m_html[m_at] != '>') {
            name += to_lower(m_html[m_at++]);
        }
        return name;
    }

    void text() {
        const std::size_t begin = m_at;
        // The search starts one character on, so a stray "<" that reached here becomes part of the
        // text instead of stopping it.
        m_at = std::min(m_html.find('<', m_at + 1), m_html.size());
        HtmlToken token;
        token.line = line_at(begin);
        token.content = std::string(m_html.substr(begin, m_at - begin));
        m_tokens.push_back(std::move(token));
    }

    void end_tag() {
        HtmlToken token;
        token.kind = HtmlToken::Kind::end_tag;
        token.line = line_at(m_at);
        m_at += 2;
        token.name = tag_name();
        // Anything inside an end tag, such as attributes, is skipped.
        skip_past(">", 0);
        m_tokens.push_back(std::move(token));
    }

    void start_tag() {
        HtmlToken token;
        token.kind = HtmlToken::Kind::start_tag;
        token.line = line_at(m_at);
        ++m_at;
        token.name = tag_name();
        while (m_at < m_html.size() && m_html[m_at] != '>') {
            if (is_space(m_html[m_at]) || m_html[m_at] == '/') {
                ++m_at;
                continue;
            }
            // attribute() always consumes at least one character, so this loop cannot stall.
            token.attributes.push_back(attribute());
        }
        m_at = std::min(m_at + 1, m_html.size());
        // A "/>" does not close an HTML script or style element: what follows is still its raw text.
        const bool raw = has_raw_text(token.name);
        // The name and line are copied now, because the token is moved into the vector before the
        // end tag is added.
        const std::string name = token.name;
        const std::size_t line = token.line;
        if (raw) {
            token.content = raw_text(name);
        }
        m_tokens.push_back(std::move(token));
        if (raw && m_at < m_html.size()) {
            // raw_text left the cursor on the matching "</name", which end_tag reads. If the input
            // ended first, a made-up end tag takes the start tag's line.
            end_tag();
        } else if (raw) {
            m_tokens.push_back({HtmlToken::Kind::end_tag, name, {}, {}, line});
        }
    }

    HtmlAttribute attribute() {
        HtmlAttribute attribute;
        // A name may begin with "=", which then belongs to the name.
        do {
            attribute.name += to_lower(m_html[m_at++]);
        } while (m_at < m_html.size() && !is_space(m_html[m_at]) && m_html[m_at] != '/' &&
                 m_html[m_at] != '>' && m_html[m_at] != '=');
        // With no "=" after the spaces, the cursor goes back to the end of the name and the
        // caller's loop skips the spaces.
        const std::size_t after_name = m_at;
        skip_spaces();
        if (m_at >= m_html.size() || m_html[m_at] != '=') {
            m_at = after_name;
            return attribute;
        }
        ++m_at;
        skip_spaces();
        if (m_at < m_html.size() && (m_html[m_at] == '"' || m_html[m_at] == '\'')) {
            const char quote = m_html[m_at++];
            // An unclosed quote takes the rest of the input as the value. Values are kept as
            // written, with no entity decoding.
            const auto end = std::min(m_html.find(quote, m_at), m_html.size());
            attribute.value = std::string(m_html.substr(m_at, end - m_at));
            m_at = std::min(end + 1, m_html.size());
        } else {
            // An unquoted value stops only at a space or ">", so "src=a/b.js" keeps its slashes.
            while (m_at < m_html.size() && !is_space(m_html[m_at]) && m_html[m_at] != '>') {
                attribute.value += m_html[m_at++];
            }
        }
        return attribute;
    }

    // The content of a raw-text element up to its own end tag ("</script" followed by space, "/" or ">").
    std::string raw_text(std::string_view name) {
        const std::size_t begin = m_at;
        for (auto at = m_html.find("</", m_at); at != std::string_view::npos;
             at = m_html.find("</", at + 2)) {
            const std::size_t after = at + 2 + name.size();
            // "</scripts>" in a script's text is passed over because "s" follows the name. When
            // the prefix matches, after is at most the input size, so the index is in range.
            if (starts_with_ignoring_case(m_html.substr(at + 2), name) &&
                (after == m_html.size() || is_space(m_html[after]) || m_html[after] == '/' ||
                 m_html[after] == '>')) {
                m_at = at;
                return std::string(m_html.substr(begin, at - begin));
            }
        }
        m_at = m_html.size();
        return std::string(m_html.substr(begin));
    }

    std::string_view m_html;
    std::size_t m_at = 0;
    // m_line is the line number at offset m_counted, counting from 1.
    std::size_t m_counted = 0;
    std::size_t m_line = 1;
    std::vector<HtmlToken> m_tokens;
};

} // namespace

const HtmlAttribute* HtmlToken::attribute(std::string_view attribute_name) const {
    // Returns the first attribute of that name when it appears more than once. The name asked for
    // must be lower case.
    const auto found = std::ranges::find(attributes, attribute_name, &HtmlAttribute::name);
    return found == attributes.end() ? nullptr : &*found;
}

std::vector<HtmlToken> scan_html(std::string_view html) {
    return Scanner(html).run();
}

} // namespace kestmor::embed
