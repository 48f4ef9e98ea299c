#pragma once

#include "webshell/core/url.h"

#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

// The eight components of a URL that a pattern matches, in the order the URL Pattern standard lists them.
enum class UrlComponent { protocol, username, password, hostname, port, pathname, search, hash };
inline constexpr std::size_t url_component_count = 8;

// A URL pattern compiled from a constructor string of the URL Pattern standard ("https://example.com/*").
//
// Only part of that syntax is understood: a protocol followed by "//", an optional user name and password
// before "@", a host name, an optional port, and then an optional pathname, search and hash. Each component
// is fixed text and "*" wildcards (a "*" matches any run of characters, "/" included); a backslash escapes
// the character after it. Everything else the standard allows (named groups ":name", regular-expression
// groups "(...)", the modifiers "?", "+" and "*" after a part, "{...}" groups, IPv6 hosts, a protocol without
// "//") is refused when compiling rather than read in some other way.
//
// Components that the text leaves out match anything, as in the standard, except the port, which is the
// scheme's default when a host name is given. On top of the standard the shell reads a missing or empty
// search or hash, and a missing, empty or "/" pathname, as "*", so that a pattern made of an origin and
// "/*" covers every page of that origin whatever its query and fragment.
class UrlPattern {
public:
    // The text the pattern was compiled from.
    const std::string& source() const { return m_source; }
    // The compiled component as a pattern string: canonical fixed text, "*" for each wildcard, and a
    // backslash before each fixed character that the pattern syntax would otherwise read as syntax.
    std::string component(UrlComponent which) const;
    bool matches(const Url& url) const;

private:
    friend std::expected<UrlPattern, std::string> compile_url_pattern(std::string_view source);

    struct Piece {
        bool wildcard = false;
        std::string text; // canonical fixed text; empty for a wildcard
    };
    using ComponentPattern = std::vector<Piece>;

    std::string m_source;
    std::array<ComponentPattern, url_component_count> m_components;
};

// Compiles a constructor string; the error says what in it is wrong or not supported.
std::expected<UrlPattern, std::string> compile_url_pattern(std::string_view source);

} // namespace webshell
