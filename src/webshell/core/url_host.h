#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace webshell {

// How a host is read: special schemes ("http", "file", ...) have domains and IPv4 addresses, other schemes
// keep their host opaque (percent-encoded as written).
enum class HostSyntax { domain, opaque };

// The URL standard's host parser. The result is the host already serialized: a lower-case ASCII domain, a
// dotted IPv4 address, a compressed IPv6 address in brackets, or an opaque host (possibly empty).
std::expected<std::string, std::string> parse_host(std::string_view input, HostSyntax syntax);

} // namespace webshell
