/*
 * Serializes a parsed Url back into the strings of the URL API. href joins scheme, credentials,
 * host, path, query and fragment, and each smaller getter gives one of those parts. The parser
 * drops a port equal to the scheme's default, so host() and port() show only a non-default port.
 */
#include "webshell/core/url.h"

namespace webshell {

bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

// Only the special schemes with a network default have one; "file" is special but falls through to
// none.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") {
        return 80;
    }
    if (scheme == "https" || scheme == "wss") {
        return 443;
    }
    if (scheme == "ftp") {
        return 21;
    }
    return std::nullopt;
}

bool Url::is_special() const {
    return is_special_scheme(m_scheme);
}

std::string Url::href() const {
    std::string out = m_scheme + ":";
    if (m_host) {
        out += "//";
        // Credentials appear only with a host, and the ":" only for a non-empty password: user "u"
        // with password "" gives "u@".
        if (!m_username.empty() || !m_password.empty()) {
            out += m_username;
            if (!m_password.empty()) {
                out += ":" + m_password;
            }
            out += "@";
        }
        out += host();
    } else if (!m_opaque_path && m_path.size() > 1 && m_path.front().empty()) {
        // Without this a path that starts with an empty segment would read back as a host.
        out += "/.";
    }
    out += pathname();
    if (m_query) {
        out += "?" + *m_query;
    }
    if (m_fragment) {
        out += "#" + *m_fragment;
    }
    return out;
}

std::string Url::origin() const {
    if (m_scheme == "blob") {
        // A blob URL carries the origin of the URL that its path names, when that is a web URL.
        const auto inner = parse_url(pathname());
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) {
            return inner->origin();
        }
        return "null";
    }
    if (m_scheme == "http" || m_scheme == "https" || m_scheme == "ws" || m_scheme == "wss" ||
        m_scheme == "ftp") {
        // Every other scheme, "file" included, has an opaque origin.
        return m_scheme + "://" + host();
    }
    return "null";
}

std::string Url::host() const {
    if (!m_host) {
        return "";
    }
    if (!m_port) {
        return *m_host;
    }
    return *m_host + ":" + std::to_string(*m_port);
}

std::string Url::port() const {
    return m_port ? std::to_string(*m_port) : std::string();
}

std::string Url::pathname() const {
    if (m_opaque_path) {
        // An opaque path is stored as the single segment, so it comes back without a leading "/".
        return m_path.front();
    }
    std::string out;
    for (const auto& segment : m_path) {
        out += "/" + segment;
    }
    return out;
}

std::string Url::search() const {
    // An empty query is still kept in the record, so href writes "?" while search() gives "".
    return m_query && !m_query->empty() ? "?" + *m_query : std::string();
}

std::string Url::hash() const {
    return m_fragment && !m_fragment->empty() ? "#" + *m_fragment : std::string();
}

} // namespace webshell
