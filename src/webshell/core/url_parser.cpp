/*
 * Implements parse_url as the URL standard's basic URL parser without a state override. UrlParser
 * preprocesses the input once, and run() then feeds one byte at a time, plus a final end_of_input,
 * to the handler of the current state. Handlers build the Url in m_url and collect pending text in
 * m_buffer. They move m_pointer back so the next state sees the same byte again, or back to -1 to
 * restart. Parsing stops at the first failing step or once the pointer reaches the end, and the
 * finished Url is moved out.
 */
#include "webshell/core/percent_encoding.h"
#include "webshell/core/url.h"
#include "webshell/core/url_host.h"

#include <cstddef>

namespace webshell {
namespace {

// at() returns this for any index outside the input, so states test for the end like any other
// character.
constexpr int end_of_input = -1;

bool is_ascii_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(int c) {
    return c >= '0' && c <= '9';
}
char ascii_lower(int c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(static_cast<unsigned char>(a[i])) != ascii_lower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool is_single_dot_segment(std::string_view segment) {
    return segment == "." || ascii_iequals(segment, "%2e");
}

// Percent-encoded dots count as dots, so "/a/%2E%2e/b" loses "a" just as "/a/../b" does.
bool is_double_dot_segment(std::string_view segment) {
    return segment == ".." || ascii_iequals(segment, ".%2e") || ascii_iequals(segment, "%2e.") ||
           ascii_iequals(segment, "%2e%2e");
}

bool is_windows_drive_letter(std::string_view text) {
    // Both "C:" and "C|" count; the normalized form below accepts only ":".
    return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
    return is_windows_drive_letter(text) && text[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view text) {
    if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) {
        return false;
    }
    // The drive letter must be the whole text or be followed by a separator, "?" or "#", so "C:x"
    // does not count.
    return text.size() == 2 || text[2] == '/' || text[2] == '\\' || text[2] == '?' || text[2] == '#';
}

// Leading and trailing C0 controls and spaces go; tabs and newlines anywhere go too.
std::string preprocess(std::string_view input) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
        input.remove_prefix(1);
    }
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
        input.remove_suffix(1);
    }
    std::string out;
    out.reserve(input.size());
    // Invalid UTF-8 is replaced before the walk; removing tabs and newlines afterwards cannot
    // split a sequence, since they are ASCII.
    for (const char c : replace_invalid_utf8(input)) {
        if (c != '\t' && c != '\n' && c != '\r') {
            out += c;
        }
    }
    return out;
}

} // namespace

// The basic URL parser's state machine. The input is walked byte by byte: every state that looks at a code
// point's value only distinguishes ASCII characters, and the percent-encode sets hold every byte of a
// non-ASCII code point, so bytes and code points give the same result.
class UrlParser {
public:
    // Only the pointer to base is kept, so the base must stay alive until run() returns.
    UrlParser(std::string_view input, const Url* base) : m_input(preprocess(input)), m_base(base) {}

    std::expected<Url, std::string> run() {
        // m_pointer is signed because states step back to -1, before the first byte.
        for (m_pointer = 0;; ++m_pointer) {
            const int c = at(m_pointer);
            if (auto step = run_state(c); !step) {
                return std::unexpected(std::move(step.error()));
            }
            // A state that steps back at the end makes the loop run again with end_of_input, so
            // the next state also sees the end; the loop stops only when a step leaves the pointer
            // at or past the last byte.
            if (m_pointer >= static_cast<std::ptrdiff_t>(m_input.size())) {
                return std::move(m_url);
            }
        }
    }

private:
    enum class State {
        scheme_start,
        scheme,
        no_scheme,
        special_relative_or_authority,
        path_or_authority,
        relative,
        relative_slash,
        special_authority_slashes,
        special_authority_ignore_slashes,
        authority,
        host,
        port,
        file,
        file_slash,
        file_host,
        path_start,
        path,
        opaque_path,
        query,
        fragment,
    };
    using Step = std::expected<void, std::string>;

    int at(std::ptrdiff_t index) const {
        if (index < 0 || index >= static_cast<std::ptrdiff_t>(m_input.size())) {
            return end_of_input;
        }
        return static_cast<unsigned char>(m_input[static_cast<std::size_t>(index)]);
    }

    std::string_view remaining() const {
        const auto next = static_cast<std::size_t>(m_pointer + 1);
        // The bytes after the pointer, empty at or near the end; from_pointer below also includes
        // the current byte.
        return next < m_input.size() ? std::string_view(m_input).substr(next) : std::string_view();
    }

    std::string_view from_pointer() const {
        const auto here = static_cast<std::size_t>(m_pointer);
        return here < m_input.size() ? std::string_view(m_input).substr(here) : std::string_view();
    }

    // Reads m_url's scheme, which stays empty until a scheme is parsed or copied from the base; an
    // empty scheme is not special.
    bool special() const { return is_special_scheme(m_url.m_scheme); }
    // In other schemes a backslash stays part of the segment.
    bool is_separator(int c) const { return c == '/' || (special() && c == '\\'); }
    HostSyntax host_syntax() const { return special() ? HostSyntax::domain : HostSyntax::opaque; }

    void start_query() {
        // An empty query differs from none: "?" alone serializes back as "?".
        m_url.m_query = "";
        m_state = State::query;
    }
    void start_fragment() {
        m_url.m_fragment = "";
        m_state = State::fragment;
    }

    void copy_authority_from_base() {
        // Used when a relative reference keeps the base's authority; the path, query and fragment
        // are left to the caller.
        m_url.m_username = m_base->m_username;
        m_url.m_password = m_base->m_password;
        m_url.m_host = m_base->m_host;
        m_url.m_port = m_base->m_port;
    }

    // Drops the last path segment, but never a "file" URL's drive letter.
    void shorten_path() {
        auto& path = m_url.m_path;
        if (m_url.m_scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
            return;
        }
        if (!path.empty()) {
            path.pop_back();
        }
    }

    Step run_state(int c) {
        switch (m_state) {
        case State::scheme_start:
            return scheme_start_state(c);
        case State::scheme:
            return scheme_state(c);
        case State::no_scheme:
            return no_scheme_state(c);
        case State::special_relative_or_authority:
            return special_relative_or_authority_state(c);
        case State::path_or_authority:
            return path_or_authority_state(c);
        case State::relative:
            return relative_state(c);
        case State::relative_slash:
            return relative_slash_state(c);
        case State::special_authority_slashes:
            return special_authority_slashes_state(c);
        case State::special_authority_ignore_slashes:
            return special_authority_ignore_slashes_state(c);
        case State::authority:
            return authority_state(c);
        case State::host:
            return host_state(c);
        case State::port:
            return port_state(c);
        case State::file:
            return file_state(c);
        case State::file_slash:
            return file_slash_state(c);
        case State::file_host:
            return file_host_state(c);
        case State::path_start:
            return path_start_state(c);
        case State::path:
            return path_state(c);
        case State::opaque_path:
            return opaque_path_state(c);
        case State::query:
            return query_state(c);
        case State::fragment:
            return fragment_state(c);
        }
        // Not reached while every State has a case; it keeps the function returning on every path.
        return std::unexpected("internal parser state error");
    }

    Step scheme_start_state(int c) {
        if (is_ascii_alpha(c)) {
            m_buffer += ascii_lower(c);
            m_state = State::scheme;
        } else {
            m_state = State::no_scheme;
            // Stepping back lets no_scheme see this same byte.
            --m_pointer;
        }
        return {};
    }

    Step scheme_state(int c) {
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
            m_buffer += ascii_lower(c);
            return {};
        }
        if (c != ':') {
            // Not a scheme after all: read the whole input again as a relative reference.
            m_buffer.clear();
            m_state = State::no_scheme;
            // Set to -1 because run() increments the pointer before the next step; "a/b" reads "a"
            // as a scheme, meets "/" and starts over at byte 0.
            m_pointer = -1;
            return {};
        }
        m_url.m_scheme = std::move(m_buffer);
        m_buffer.clear();
        if (m_url.m_scheme == "file") {
            m_state = State::file;
        } else if (special() && m_base != nullptr && m_base->m_scheme == m_url.m_scheme) {
            m_state = State::special_relative_or_authority;
        } else if (special()) {
            m_state = State::special_authority_slashes;
        } else if (remaining().starts_with('/')) {
            m_state = State::path_or_authority;
            ++m_pointer;
        } else {
            // Anything else, such as "mailto:x", has an opaque path, kept as one segment that
            // starts empty.
            m_url.m_opaque_path = true;
            m_url.m_path.assign(1, std::string());
            m_state = State::opaque_path;
        }
        return {};
    }

    Step no_scheme_state(int c) {
        // Only a lone fragment ("#x") can resolve against a base with an opaque path.
        if (m_base == nullptr || (m_base->m_opaque_path && c != '#')) {
            return std::unexpected("a relative reference needs a base URL that can take it");
        }
        if (m_base->m_opaque_path) {
            m_url.m_scheme = m_base->m_scheme;
            m_url.m_path = m_base->m_path;
            m_url.m_opaque_path = true;
            m_url.m_query = m_base->m_query;
            start_fragment();
        } else {
            // A file base goes to file state, which handles drive letters and hosts its own way.
            m_state = m_base->m_scheme == "file" ? State::file : State::relative;
            --m_pointer;
        }
        return {};
    }

    Step special_relative_or_authority_state(int c) {
        // Two slashes after a matching special scheme start an authority; anything else, such as
        // "http:/x" or "http:x", resolves against the base.
        if (c == '/' && remaining().starts_with('/')) {
            m_state = State::special_authority_ignore_slashes;
            ++m_pointer;
        } else {
            m_state = State::relative;
            --m_pointer;
        }
        return {};
    }

    Step path_or_authority_state(int c) {
        if (c == '/') {
            m_state = State::authority;
        } else {
            m_state = State::path;
            --m_pointer;
        }
        return {};
    }

    Step relative_state(int c) {
        m_url.m_scheme = m_base->m_scheme;
        if (is_separator(c)) {
            m_state = State::relative_slash;
            return {};
        }
        copy_authority_from_base();
        m_url.m_path = m_base->m_path;
        m_url.m_query = m_base->m_query;
        if (c == '?') {
            start_query();
        } else if (c == '#') {
            start_fragment();
        } else if (c != end_of_input) {
            m_url.m_query.reset();
            shorten_path();
            m_state = State::path;
            --m_pointer;
        }
        return {};
    }

    Step relative_slash_state(int c) {
        // With a special scheme, "/" or "\" here starts the authority; a non-special base needs a
        // real "/".
        if (special() && (c == '/' || c == '\\')) {
            m_state = State::special_authority_ignore_slashes;
        } else if (c == '/') {
            m_state = State::authority;
        } else {
            copy_authority_from_base();
            m_state = State::path;
            --m_pointer;
        }
        return {};
    }

    Step special_authority_slashes_state(int c) {
        m_state = State::special_authority_ignore_slashes;
        // With one slash or none (as in "http:h"), the pointer steps back so the ignore state sees
        // this byte.
        if (c == '/' && remaining().starts_with('/')) {
            ++m_pointer;
        } else {
            --m_pointer;
        }
        return {};
    }

    Step special_authority_ignore_slashes_state(int c) {
        if (c != '/' && c != '\\') {
            m_state = State::authority;
            --m_pointer;
        }
        return {};
    }

    Step authority_state(int c) {
        if (c == '@') {
            // Only the last "@" ends the user information; earlier ones belong to it.
            if (m_at_sign_seen) {
                // For "u@v@h", the second "@" turns the buffer "v" into "%40v", which is appended
                // after "u" to give user "u%40v".
                m_buffer.insert(0, "%40");
            }
            m_at_sign_seen = true;
            for (const char byte : m_buffer) {
                // Only the first ":" of all the user information splits name from password; later
                // ones are percent-encoded into the password.
                if (byte == ':' && !m_password_token_seen) {
                    m_password_token_seen = true;
                    continue;
                }
                auto& target = m_password_token_seen ? m_url.m_password : m_url.m_username;
                append_percent_encoded(target, std::string_view(&byte, 1), PercentEncodeSet::userinfo);
            }
            m_buffer.clear();
        } else if (c == end_of_input || is_separator(c) || c == '?' || c == '#') {
            if (m_at_sign_seen && m_buffer.empty()) {
                return std::unexpected("user information without a host");
            }
            // The buffer also held the host, since an "@" might still follow. The pointer rewinds
            // to just before the buffer's first byte, which host state then rereads after run()
            // increments.
            m_pointer -= static_cast<std::ptrdiff_t>(m_buffer.size()) + 1;
            m_buffer.clear();
            m_state = State::host;
        } else {
            m_buffer += static_cast<char>(c);
        }
        return {};
    }

    Step host_state(int c) {
        // Colons inside brackets belong to an IPv6 address, so "[::1]:8" ends the host only at the
        // colon after "]".
        if (c == ':' && !m_inside_brackets) {
            if (m_buffer.empty()) {
                return std::unexpected("a port without a host");
            }
            return take_host(State::port);
        }
        if (c == end_of_input || is_separator(c) || c == '?' || c == '#') {
            --m_pointer;
            if (special() && m_buffer.empty()) {
                return std::unexpected("the URL has no host");
            }
            return take_host(State::path_start);
        }
        if (c == '[') {
            m_inside_brackets = true;
        } else if (c == ']') {
            m_inside_brackets = false;
        }
        m_buffer += static_cast<char>(c);
        return {};
    }

    Step take_host(State next) {
        // Special schemes get domain and IPv4 parsing and others an opaque host; the result
        // arrives already serialized.
        auto host = parse_host(m_buffer, host_syntax());
        if (!host) {
            return std::unexpected(std::move(host.error()));
        }
        m_url.m_host = std::move(*host);
        m_buffer.clear();
        m_state = next;
        return {};
    }

    Step port_state(int c) {
        if (is_ascii_digit(c)) {
            m_buffer += static_cast<char>(c);
            return {};
        }
        if (c != end_of_input && !is_separator(c) && c != '?' && c != '#') {
            return std::unexpected("the port is not a number");
        }
        if (!m_buffer.empty()) {
            unsigned long port = 0;
            for (const char digit : m_buffer) {
                // The range check runs on every digit, so a long digit string fails before it can
                // overflow; leading zeros are fine, and "08080" gives 8080.
                port = port * 10 + static_cast<unsigned long>(digit - '0');
                if (port > 65535) {
                    return std::unexpected("the port is out of range");
                }
            }
            if (default_port(m_url.m_scheme) == port) {
                m_url.m_port.reset();
            } else {
                m_url.m_port = static_cast<std::uint16_t>(port);
            }
            m_buffer.clear();
        }
        m_state = State::path_start;
        --m_pointer;
        return {};
    }

    Step file_state(int c) {
        m_url.m_scheme = "file";
        // A file URL always has a host; it stays empty unless set below.
        m_url.m_host = "";
        if (c == '/' || c == '\\') {
            m_state = State::file_slash;
            return {};
        }
        // Without a file base, "file:x" is a path, and the byte goes back to path state.
        if (m_base == nullptr || m_base->m_scheme != "file") {
            m_state = State::path;
            --m_pointer;
            return {};
        }
        m_url.m_host = m_base->m_host;
        m_url.m_path = m_base->m_path;
        m_url.m_query = m_base->m_query;
        if (c == '?') {
            start_query();
        } else if (c == '#') {
            start_fragment();
        } else if (c != end_of_input) {
            m_url.m_query.reset();
            if (starts_with_windows_drive_letter(from_pointer())) {
                m_url.m_path.clear();
            } else {
                shorten_path();
            }
            m_state = State::path;
            --m_pointer;
        }
        return {};
    }

    Step file_slash_state(int c) {
        if (c == '/' || c == '\\') {
            // Two slashes start a host; either may be a backslash.
            m_state = State::file_host;
            return {};
        }
        if (m_base != nullptr && m_base->m_scheme == "file") {
            m_url.m_host = m_base->m_host;
            // A path relative to the root of a base on a drive stays on that drive.
            if (!starts_with_windows_drive_letter(from_pointer()) && !m_base->m_path.empty() &&
                is_normalized_windows_drive_letter(m_base->m_path.front())) {
                m_url.m_path.push_back(m_base->m_path.front());
            }
        }
        m_state = State::path;
        --m_pointer;
        return {};
    }

    Step file_host_state(int c) {
        if (c != end_of_input && c != '/' && c != '\\' && c != '?' && c != '#') {
            m_buffer += static_cast<char>(c);
            return {};
        }
        --m_pointer;
        // The buffer is not cleared, so path state rewrites "C|" to "C:" when it finishes the
        // segment.
        if (is_windows_drive_letter(m_buffer)) {
            // "file://C:/" names a drive, not a host: the buffer becomes the first path segment.
            m_state = State::path;
            return {};
        }
        if (m_buffer.empty()) {
            m_url.m_host = "";
            m_state = State::path_start;
            return {};
        }
        // Hosts of file URLs are always parsed as domains, whatever the syntax of other schemes.
        auto host = parse_host(m_buffer, HostSyntax::domain);
        if (!host) {
            return std::unexpected(std::move(host.error()));
        }
        m_url.m_host = *host == "localhost" ? std::string() : std::move(*host);
        m_buffer.clear();
        m_state = State::path_start;
        return {};
    }

    Step path_start_state(int c) {
        if (special()) {
            m_state = State::path;
            // In special schemes the first "/" or "\" of the path is consumed here; any other byte
            // is reread as the start of a segment.
            if (c != '/' && c != '\\') {
                --m_pointer;
            }
        } else if (c == '?') {
            start_query();
        } else if (c == '#') {
            start_fragment();
        } else if (c != end_of_input) {
            m_state = State::path;
            if (c != '/') {
                --m_pointer;
            }
        }
        return {};
    }

    Step path_state(int c) {
        const bool separator = is_separator(c);
        if (c != end_of_input && !separator && c != '?' && c != '#') {
            const char byte = static_cast<char>(c);
            // Bytes are escaped one at a time, so the buffer already holds the encoded segment
            // when the dot tests below run.
            append_percent_encoded(m_buffer, std::string_view(&byte, 1), PercentEncodeSet::path);
            return {};
        }
        auto& path = m_url.m_path;
        if (is_double_dot_segment(m_buffer)) {
            shorten_path();
            // A ".." at the end, or before "?" or "#", leaves an empty last segment, so "/a/b/.."
            // gives "/a/" rather than "/a".
            if (!separator) {
                path.emplace_back();
            }
        } else if (is_single_dot_segment(m_buffer)) {
            // A "." before a separator adds nothing, so "/a/./b" is "/a/b".
            if (!separator) {
                path.emplace_back();
            }
        } else {
            if (m_url.m_scheme == "file" && path.empty() && is_windows_drive_letter(m_buffer)) {
                m_buffer[1] = ':';
            }
            path.push_back(m_buffer);
        }
        m_buffer.clear();
        if (c == '?') {
            start_query();
        } else if (c == '#') {
            start_fragment();
        }
        return {};
    }

    Step opaque_path_state(int c) {
        // Scheme state created this single segment, so front() exists.
        auto& opaque_path = m_url.m_path.front();
        if (c == '?') {
            start_query();
        } else if (c == '#') {
            start_fragment();
        } else if (c == ' ') {
            // A space right before the query or fragment is encoded so that it survives serialization and
            // reparsing; other spaces stay literal.
            const auto rest = remaining();
            opaque_path += rest.starts_with('?') || rest.starts_with('#') ? "%20" : " ";
        } else if (c != end_of_input) {
            const char byte = static_cast<char>(c);
            // Only C0 controls and bytes above "~" are escaped here, so "/" and "%" stay literal.
            append_percent_encoded(opaque_path, std::string_view(&byte, 1), PercentEncodeSet::c0_control);
        }
        return {};
    }

    Step query_state(int c) {
        if (c == '#') {
            start_fragment();
        } else if (c != end_of_input) {
            const char byte = static_cast<char>(c);
            append_percent_encoded(*m_url.m_query, std::string_view(&byte, 1),
                                   special() ? PercentEncodeSet::special_query : PercentEncodeSet::query);
        }
        return {};
    }

    Step fragment_state(int c) {
        if (c != end_of_input) {
            const char byte = static_cast<char>(c);
            // Every byte after the first "#" belongs to the fragment, later "#" included.
            append_percent_encoded(*m_url.m_fragment, std::string_view(&byte, 1), PercentEncodeSet::fragment);
        }
        return {};
    }

    // The preprocessed input; every index used in the parser is a byte offset into it.
    std::string m_input;
    const Url* m_base;
    Url m_url;
    State m_state = State::scheme_start;
    // Holds the pending scheme, user information, host, port or path segment; each state that
    // finishes one clears it.
    std::string m_buffer;
    std::ptrdiff_t m_pointer = 0;
    // Set by the first "@"; a later "@" uses it to know the buffer continues the user information.
    bool m_at_sign_seen = false;
    bool m_inside_brackets = false;
    bool m_password_token_seen = false;
};

std::expected<Url, std::string> parse_url(std::string_view input, const Url* base) {
    // A fresh parser per call, so no flag or buffer carries over from one parse to the next.
    return UrlParser(input, base).run();
}

} // namespace webshell
