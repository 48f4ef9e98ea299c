#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

// A URL as the WHATWG URL standard defines it: the record that its parser produces, with the getters of the
// standard's URL API. Made only by parse_url, so every Url is one that the parser accepted.
class Url {
public:
    // The URL API's view, as a page script would see it.
    std::string href() const;
    std::string origin() const; // "null" for an opaque origin
    std::string protocol() const { return m_scheme + ":"; }
    const std::string& username() const { return m_username; }
    const std::string& password() const { return m_password; }
    std::string host() const; // hostname with ":port" when there is a port
    std::string hostname() const { return m_host.value_or(""); }
    std::string port() const; // empty for none or the scheme's default port
    std::string pathname() const;
    std::string search() const; // "?" and the query, empty for none or an empty one
    std::string hash() const;   // "#" and the fragment, empty for none or an empty one

    // The record itself.
    const std::string& scheme() const { return m_scheme; }                   // lower case, without ":"
    const std::optional<std::string>& host_record() const { return m_host; } // serialized; none: no host
    std::optional<std::uint16_t> port_number() const { return m_port; }
    bool has_opaque_path() const { return m_opaque_path; }
    // The path segments; a URL with an opaque path has exactly one, the opaque path.
    const std::vector<std::string>& path_segments() const { return m_path; }
    const std::optional<std::string>& query() const { return m_query; }
    const std::optional<std::string>& fragment() const { return m_fragment; }
    bool is_special() const;

private:
    friend class UrlParser;

    std::string m_scheme;
    std::string m_username;
    std::string m_password;
    std::optional<std::string> m_host;
    std::optional<std::uint16_t> m_port;
    std::vector<std::string> m_path;
    bool m_opaque_path = false;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

// The URL standard's basic URL parser: input is UTF-8 (ill-formed sequences count as U+FFFD), base is the
// URL that relative input resolves against. The error text says why the input is not a URL.
std::expected<Url, std::string> parse_url(std::string_view input, const Url* base = nullptr);

// The default port of a special scheme ("http" 80, "https" 443, "ws" 80, "wss" 443, "ftp" 21), else none.
std::optional<std::uint16_t> default_port(std::string_view scheme);

bool is_special_scheme(std::string_view scheme);

} // namespace webshell
