/*
 * Compiles a URL pattern string into a per-component list of fixed text and "*" wildcards, then
 * tests URLs against it. The text is tokenized, split into protocol, userinfo, host, port, path,
 * search and hash spans, and then compiled component by component in enum order. Once the protocol
 * is compiled, its fixed scheme is passed to the components after it so their text is
 * canonicalised the way that scheme's URLs are stored. After compiling, a written default port is
 * dropped and an empty or root-only path, search or hash becomes a wildcard. matches() compares
 * each component's pieces with the same component read from a parsed Url.
 */
#include "webshell/core/url_pattern.h"

#include "webshell/core/percent_encoding.h"

#include <optional>
#include <span>

namespace webshell {
namespace {

// One character of the pattern, or a "*" wildcard whose byte is unused.
struct Token {
    bool wildcard = false;
    char byte = 0;
    // An escaped character is always text, never a delimiter.
    bool escaped = false;
};

// Any byte from 0x80 up counts as a name start, so ":" followed by a non-ASCII byte is refused as
// a named group too.
bool is_name_start(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80;
}

bool is_ascii_alnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char to_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

std::string unsupported(std::string_view what) {
    return std::string(what) + " is not supported in a URL pattern";
}

// Splits the text into characters and wildcards, refusing the syntax this subset does not understand.
std::expected<std::vector<Token>, std::string> tokenize(std::string_view source) {
    std::vector<Token> tokens;
    // Each character becomes one token, except that a backslash and the character after it
    // together make one escaped token.
    for (std::size_t index = 0; index < source.size(); ++index) {
        const char c = source[index];
        switch (c) {
        case '\\':
            if (index + 1 == source.size()) {
                return std::unexpected("a URL pattern cannot end with a backslash");
            }
            // The standard's reading of an escaped delimiter differs between its parsers; write it
            // percent-encoded instead.
            if (std::string_view(":/?#@").find(source[index + 1]) != std::string_view::npos) {
                return std::unexpected(
                    unsupported("an escaped \"" + std::string(1, source[index + 1]) + "\""));
            }
            // The pre-increment consumes the escaped character so the loop does not read it again;
            // "a\*b" gives the tokens a, an escaped "*" text token, and b, with no wildcard.
            tokens.push_back({.byte = source[++index], .escaped = true});
            continue;
        case '*':
            tokens.push_back({.wildcard = true});
            continue;
        case '(':
        case ')':
            return std::unexpected(unsupported("a regular-expression group"));
        case '{':
        case '}':
            return std::unexpected(unsupported("a group in braces"));
        case '+':
            return std::unexpected(unsupported("the modifier \"+\""));
        // Anywhere else "?" stays a plain token, and split_components may use it as the start of
        // the search.
        case '?':
            // After a wildcard the standard reads "?" as the modifier that makes it optional.
            if (!tokens.empty() && tokens.back().wildcard) {
                return std::unexpected(unsupported("the modifier \"?\""));
            }
            break;
        case ':':
            // Only a name-start character after ":" is refused, so a port such as ":8080" or a ":"
            // before "/" passes through as a delimiter.
            if (index + 1 < source.size() && is_name_start(static_cast<unsigned char>(source[index + 1]))) {
                return std::unexpected(unsupported("a named group (\":name\")"));
            }
            break;
        default:
            break;
        }
        tokens.push_back({.byte = c});
    }
    return tokens;
}

using TokenSpan = std::span<const Token>;

// A delimiter must be unescaped literal text, so "\@" never splits the userinfo.
bool is_delimiter(const Token& token, char c) {
    return !token.wildcard && !token.escaped && token.byte == c;
}

// Returns "to" when nothing in [from, to) matches, so callers detect "not found" by comparing with
// the range end.
std::size_t find_delimiter(TokenSpan tokens, std::size_t from, std::size_t to, std::string_view any_of) {
    for (std::size_t index = from; index < to; ++index) {
        for (const char c : any_of) {
            if (is_delimiter(tokens[index], c)) {
                return index;
            }
        }
    }
    return to;
}

// Where each component's text lies in the token list; none for a component the text leaves out.
using ComponentSpans = std::array<std::optional<TokenSpan>, url_component_count>;

// end must not be less than begin; every caller passes positions from find_delimiter inside the
// same range.
TokenSpan slice(TokenSpan tokens, std::size_t begin, std::size_t end) {
    return tokens.subspan(begin, end - begin);
}

std::optional<TokenSpan>& at(ComponentSpans& spans, UrlComponent which) {
    return spans[std::size_t(which)];
}

// The constructor-string parser for "protocol://[user[:password]@]host[:port][/path][?search][#hash]".
std::expected<ComponentSpans, std::string> split_components(TokenSpan tokens) {
    ComponentSpans spans;
    const std::size_t end = tokens.size();
    const std::size_t colon = find_delimiter(tokens, 0, end, ":");
    if (colon == end) {
        return std::unexpected("a URL pattern must begin with a protocol");
    }
    at(spans, UrlComponent::protocol) = slice(tokens, 0, colon);
    if (colon + 2 >= end || !is_delimiter(tokens[colon + 1], '/') || !is_delimiter(tokens[colon + 2], '/')) {
        return std::unexpected(unsupported("a protocol that is not followed by \"//\""));
    }

    const std::size_t authority = colon + 3;
    // The authority stops at the first "/", "?" or "#", so an "@" or ":" later in the path is
    // never read as userinfo or port.
    const std::size_t authority_end = find_delimiter(tokens, authority, end, "/?#");
    std::size_t host = authority;
    if (const std::size_t at_sign = find_delimiter(tokens, authority, authority_end, "@");
        at_sign != authority_end) {
        // Only the first ":" before "@" separates the password. Any later ":" stays in the
        // password text, where compile_component refuses it unless escaped.
        const std::size_t password = find_delimiter(tokens, authority, at_sign, ":");
        at(spans, UrlComponent::username) = slice(tokens, authority, password);
        if (password != at_sign) {
            at(spans, UrlComponent::password) = slice(tokens, password + 1, at_sign);
        }
        host = at_sign + 1;
    }
    if (find_delimiter(tokens, host, authority_end, "[") != authority_end) {
        return std::unexpected(unsupported("an IPv6 host"));
    }
    // The port starts at the first unescaped ":" after the host. Any later colon stays in the port
    // text and is refused by compile_component.
    const std::size_t port = find_delimiter(tokens, host, authority_end, ":");
    at(spans, UrlComponent::hostname) = slice(tokens, host, port);
    // With a host name given and no port, the pattern means the scheme's default port.
    at(spans, UrlComponent::port) =
        port == authority_end ? slice(tokens, port, port) : slice(tokens, port + 1, authority_end);

    std::size_t next = authority_end;
    if (next < end && is_delimiter(tokens[next], '/')) {
        const std::size_t pathname_end = find_delimiter(tokens, next, end, "?#");
        at(spans, UrlComponent::pathname) = slice(tokens, next, pathname_end);
        next = pathname_end;
    }
    if (next < end && is_delimiter(tokens[next], '?')) {
        // The search span skips the "?" itself, and the hash span below skips the "#".
        const std::size_t search_end = find_delimiter(tokens, next + 1, end, "#");
        at(spans, UrlComponent::search) = slice(tokens, next + 1, search_end);
        next = search_end;
    }
    if (next < end && is_delimiter(tokens[next], '#')) {
        at(spans, UrlComponent::hash) = slice(tokens, next + 1, end);
    }
    return spans;
}

// What is known of the protocol when the other components are canonicalised.
struct ProtocolKind {
    // The scheme, when the protocol is fixed text without wildcards.
    std::optional<std::string> fixed;
    // A protocol with wildcards is never special, because nothing is known of its scheme.
    bool special() const { return fixed && is_special_scheme(*fixed); }
};

using Canonicalize = std::expected<std::string, std::string> (*)(std::string_view text,
                                                                 const ProtocolKind& protocol);

// Lower-cases the scheme, so "HTTPS" compiles to "https" and matches a parsed URL's scheme.
std::expected<std::string, std::string> canonical_protocol(std::string_view text, const ProtocolKind&) {
    std::string out;
    for (const char c : text) {
        if (!is_ascii_alnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') {
            return std::unexpected("the protocol may hold only letters, digits, \".\" and \"-\"");
        }
        out += to_lower(c);
    }
    return out;
}

std::expected<std::string, std::string> canonical_userinfo(std::string_view text, const ProtocolKind&) {
    std::string out;
    append_percent_encoded(out, text, PercentEncodeSet::userinfo);
    return out;
}

// Host-name text next to a wildcard: a piece of a domain name in ASCII, which every host parser keeps as it
// is apart from the letter case.
std::expected<std::string, std::string> canonical_host_piece(std::string_view text,
                                                             const ProtocolKind& protocol) {
    // The text is never empty: compile_component creates a fixed piece only when it appends a
    // character to it.
    std::string out;
    for (const char c : text) {
        const bool upper = c >= 'A' && c <= 'Z';
        if (!is_ascii_alnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') {
            return std::unexpected(unsupported("this character in a host name next to a wildcard"));
        }
        // Only a special scheme's host parser folds the case; an opaque host keeps it.
        if (upper && !protocol.special() && !protocol.fixed) {
            return std::unexpected("write the host name in lower case when the protocol is not fixed");
        }
        // For a fixed non-special scheme the letter case is kept as written.
        out += protocol.special() ? to_lower(c) : c;
    }
    return out;
}

// A whole host name without wildcards, canonicalised by the URL parser of the pattern's scheme.
std::expected<std::string, std::string> canonical_whole_host(std::string_view text,
                                                             const ProtocolKind& protocol) {
    if (!protocol.fixed) {
        return canonical_host_piece(text, protocol);
    }
    // These characters would change where the host ends in the URL built below, or would not be
    // read as a plain host.
    if (text.find_first_of("@:/?#\\[]% \t\r\n") != std::string_view::npos) {
        return std::unexpected("the host name \"" + std::string(text) + "\" is not valid");
    }
    const auto url = parse_url(*protocol.fixed + "://" + std::string(text) + "/");
    if (!url || !url->host_record()) {
        return std::unexpected("the host name \"" + std::string(text) + "\" is not valid");
    }
    return *url->host_record();
}

std::expected<std::string, std::string> canonical_port(std::string_view text, const ProtocolKind&) {
    if (text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::unexpected("the port may hold only digits");
    }
    // Strips leading zeros but keeps at least one digit. "0080" gives first_digit 2 and "80";
    // "000" gives min(npos, 2) = 2 and "0". The text is never empty here, so size() - 1 does not
    // wrap.
    const std::size_t first_digit = std::min(text.find_first_not_of('0'), text.size() - 1);
    const std::string_view digits = text.substr(first_digit);
    // The length check runs before stoul, so a long digit string is refused without being
    // converted. "65536" has five digits but is over the limit.
    if (digits.size() > 5 || std::stoul(std::string(digits)) > 65535) {
        return std::unexpected("the port " + std::string(text) + " is out of range");
    }
    return std::string(digits);
}

// Compares case-insensitively, so "%2E." counts as well as "..".
bool is_dot_segment(std::string_view segment) {
    std::string lowered;
    for (const char c : segment) {
        lowered += to_lower(c);
    }
    return lowered == "." || lowered == ".." || lowered == "%2e" || lowered == ".%2e" || lowered == "%2e." ||
           lowered == "%2e%2e";
}

std::expected<std::string, std::string> canonical_pathname(std::string_view text,
                                                           const ProtocolKind& protocol) {
    // A special URL reads "\" as "/", and the URL parser folds "." and ".." segments away; a pattern that
    // holds them would not mean what it says.
    if (text.find('\\') != std::string_view::npos && (protocol.special() || !protocol.fixed)) {
        return std::unexpected(unsupported("a backslash in the pathname"));
    }
    std::size_t start = 0;
    // Using "<=" also checks the segment after the last "/", including an empty one. For "/a/.."
    // the segments are "", "a" and "..", and the loop ends when start passes size().
    while (start <= text.size()) {
        const std::size_t slash = std::min(text.find('/', start), text.size());
        if (is_dot_segment(text.substr(start, slash - start))) {
            return std::unexpected(unsupported("a \".\" or \"..\" segment in the pathname"));
        }
        start = slash + 1;
    }
    std::string out;
    append_percent_encoded(out, text, PercentEncodeSet::path);
    return out;
}

std::expected<std::string, std::string> canonical_search(std::string_view text,
                                                         const ProtocolKind& protocol) {
    // Special and other schemes differ only in whether "'" is written as %27.
    if (!protocol.fixed && text.find('\'') != std::string_view::npos) {
        return std::unexpected(unsupported("\"'\" in the search of a pattern whose protocol is not fixed"));
    }
    std::string out;
    // A protocol that is not fixed uses the plain query set; the check above refuses the one
    // character where the two sets differ.
    append_percent_encoded(out, text,
                           protocol.special() ? PercentEncodeSet::special_query : PercentEncodeSet::query);
    return out;
}

std::expected<std::string, std::string> canonical_hash(std::string_view text, const ProtocolKind&) {
    std::string out;
    append_percent_encoded(out, text, PercentEncodeSet::fragment);
    return out;
}

struct Piece {
    bool wildcard = false;
    std::string text;
};

// One component's tokens as fixed text and wildcards, each fixed text canonicalised.
std::expected<std::vector<Piece>, std::string> compile_component(TokenSpan tokens, Canonicalize canonicalize,
                                                                 const ProtocolKind& protocol) {
    // Adjacent text tokens merge into one piece and each wildcard is a piece of its own. "a*b**"
    // gives [a][*][b][*][*], so two fixed pieces never stand side by side.
    std::vector<Piece> raw;
    for (const Token& token : tokens) {
        if (token.wildcard) {
            raw.push_back({.wildcard = true, .text = {}});
            continue;
        }
        // A ":" left inside a component, such as a second colon in the host and port, is refused
        // unless escaped.
        if (is_delimiter(token, ':')) {
            return std::unexpected("\":\" must be escaped here");
        }
        // This catches a "?" after a wildcard inside the search or hash, where tokenize has
        // already refused it.
        if (is_delimiter(token, '?')) {
            return std::unexpected(unsupported("the modifier \"?\""));
        }
        if (raw.empty() || raw.back().wildcard) {
            raw.push_back({});
        }
        raw.back().text += token.byte;
    }
    for (Piece& piece : raw) {
        if (piece.wildcard) {
            continue;
        }
        // Each fixed piece is canonicalised on its own, without the wildcards around it.
        auto canonical = canonicalize(piece.text, protocol);
        if (!canonical) {
            return std::unexpected(canonical.error());
        }
        piece.text = std::move(*canonical);
    }
    return raw;
}

// True only for a single fixed piece; an empty list or any wildcard makes the component not fixed.
bool is_fixed(const std::vector<Piece>& pieces) {
    return pieces.size() == 1 && !pieces.front().wildcard;
}

Canonicalize canonicalizer(UrlComponent which, bool whole_fixed_host) {
    switch (which) {
    case UrlComponent::protocol:
        return canonical_protocol;
    case UrlComponent::username:
    case UrlComponent::password:
        return canonical_userinfo;
    case UrlComponent::hostname:
        // A host with no wildcard goes through the URL parser; a host with a wildcard is checked
        // piece by piece.
        return whole_fixed_host ? canonical_whole_host : canonical_host_piece;
    case UrlComponent::port:
        return canonical_port;
    case UrlComponent::pathname:
        return canonical_pathname;
    case UrlComponent::search:
        return canonical_search;
    case UrlComponent::hash:
        return canonical_hash;
    }
    // Reached only for a value outside the enumerators.
    return canonical_hash;
}

bool has_wildcard(TokenSpan tokens) {
    for (const Token& token : tokens) {
        if (token.wildcard) {
            return true;
        }
    }
    return false;
}

// Whether the component pattern, fixed text and "*" wildcards, matches the whole value.
template <class Pieces>
bool pieces_match(const Pieces& pieces, std::string_view value) {
    // Both stay at size() when there is no wildcard, which the next test uses.
    std::size_t first_wildcard = pieces.size();
    std::size_t last_wildcard = pieces.size();
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        if (pieces[index].wildcard) {
            if (first_wildcard == pieces.size()) {
                first_wildcard = index;
            }
            last_wildcard = index;
        }
    }
    if (first_wildcard == pieces.size()) {
        // Fixed pieces always merge, so a wildcard-free list holds at most one piece; an empty
        // list matches only an empty value.
        return pieces.empty() ? value.empty() : value == pieces.front().text;
    }
    // Fixed text never stands next to fixed text, so at most one piece leads and one trails. Both arms are
    // views: a "" arm would make the conditional a temporary std::string that dies before the view is read.
    const std::string_view prefix =
        first_wildcard == 0 ? std::string_view{} : std::string_view{pieces.front().text};
    const std::string_view suffix =
        last_wildcard + 1 == pieces.size() ? std::string_view{} : std::string_view{pieces.back().text};
    if (value.size() < prefix.size() + suffix.size() || !value.starts_with(prefix) ||
        !value.ends_with(suffix)) {
        return false;
    }
    // The prefix and suffix are removed first, so the inner fixed texts are searched only in what
    // lies between the outer wildcards.
    const std::string_view middle = value.substr(prefix.size(), value.size() - prefix.size() - suffix.size());
    // Between wildcards the leftmost place of each fixed text leaves the most room for the rest.
    std::size_t position = 0;
    // For [a][*][b][*][c] and "axbyc", the prefix is "a", the suffix "c" and the middle "xby". "b"
    // is found at 1, so the value matches. Wildcards may match empty text.
    for (std::size_t index = first_wildcard + 1; index < last_wildcard; ++index) {
        if (pieces[index].wildcard) {
            continue;
        }
        const std::size_t found = middle.find(pieces[index].text, position);
        if (found == std::string_view::npos) {
            return false;
        }
        position = found + pieces[index].text.size();
    }
    return true;
}

// An absent host, query or fragment reads as "", the same as an empty one.
std::string component_value(const Url& url, UrlComponent which) {
    switch (which) {
    case UrlComponent::protocol:
        return url.scheme();
    case UrlComponent::username:
        return url.username();
    case UrlComponent::password:
        return url.password();
    case UrlComponent::hostname:
        return url.host_record().value_or("");
    case UrlComponent::port:
        return url.port();
    case UrlComponent::pathname:
        return url.pathname();
    case UrlComponent::search:
        return url.query().value_or("");
    case UrlComponent::hash:
        return url.fragment().value_or("");
    }
    return {};
}

} // namespace

std::expected<UrlPattern, std::string> compile_url_pattern(std::string_view source) {
    auto tokens = tokenize(source);
    if (!tokens) {
        return std::unexpected(tokens.error());
    }
    auto spans = split_components(*tokens);
    if (!spans) {
        return std::unexpected(spans.error());
    }

    UrlPattern pattern;
    pattern.m_source = std::string(source);
    ProtocolKind protocol;
    // Components are compiled in enum order, and protocol is updated when its own turn comes.
    for (std::size_t index = 0; index < url_component_count; ++index) {
        const auto which = UrlComponent(index);
        auto& compiled = pattern.m_components[index];
        const auto& span = (*spans)[index];
        // A span that split_components never set is absent, as opposed to present but empty.
        if (!span) {
            // Left out: any value, as the standard has it.
            compiled = {{.wildcard = true, .text = {}}};
            continue;
        }
        const bool whole_fixed_host = which == UrlComponent::hostname && !has_wildcard(*span);
        auto pieces = compile_component(*span, canonicalizer(which, whole_fixed_host), protocol);
        if (!pieces) {
            return std::unexpected(pieces.error());
        }
        if (which == UrlComponent::protocol) {
            // "://h" is refused here, while "*://h" passes but leaves the protocol not fixed.
            if (pieces->empty()) {
                return std::unexpected("a URL pattern must begin with a protocol");
            }
            if (is_fixed(*pieces)) {
                protocol.fixed = pieces->front().text;
            }
        }
        if (which == UrlComponent::hostname && pieces->empty() && protocol.special()) {
            return std::unexpected("a pattern for the scheme " + *protocol.fixed + " needs a host name");
        }
        compiled.clear();
        for (auto& piece : *pieces) {
            compiled.push_back({.wildcard = piece.wildcard, .text = std::move(piece.text)});
        }
    }

    auto& port = pattern.m_components[std::size_t(UrlComponent::port)];
    if (protocol.fixed && port.size() == 1 && !port.front().wildcard) {
        const auto standard = default_port(*protocol.fixed);
        if (standard && port.front().text == std::to_string(*standard)) {
            port.clear();
        }
    }
    // The shell's reading: an origin followed by "/*" covers every query and fragment, and a bare origin
    // every path.
    for (const auto which : {UrlComponent::search, UrlComponent::hash, UrlComponent::pathname}) {
        auto& compiled = pattern.m_components[std::size_t(which)];
        // The check compares canonical text, so only a pathname of exactly "/" widens to any path.
        const bool root_path = which == UrlComponent::pathname && compiled.size() == 1 &&
                               !compiled.front().wildcard && compiled.front().text == "/";
        // An empty search or hash comes from a trailing "?" or "#". It becomes a wildcard, so no
        // pattern can require an empty query.
        if (compiled.empty() || root_path) {
            compiled = {{.wildcard = true, .text = {}}};
        }
    }
    return pattern;
}

// Writes the compiled component back in pattern syntax, with "*" for each wildcard and a backslash
// before each syntax character in the fixed text.
std::string UrlPattern::component(UrlComponent which) const {
    std::string out;
    for (const Piece& piece : m_components[std::size_t(which)]) {
        if (piece.wildcard) {
            out += '*';
            continue;
        }
        for (const char c : piece.text) {
            if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) {
                out += '\\';
            }
            out += c;
        }
    }
    return out;
}

// Every component must match, and the first that does not ends the test.
bool UrlPattern::matches(const Url& url) const {
    for (std::size_t index = 0; index < url_component_count; ++index) {
        if (!pieces_match(m_components[index], component_value(url, UrlComponent(index)))) {
            return false;
        }
    }
    return true;
}

} // namespace webshell
