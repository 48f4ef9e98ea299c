#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace webshell {

// The URL standard's domain-to-ASCII in its non-strict form, for a domain that is already percent-decoded
// UTF-8. An all-ASCII domain is only lower-cased; other labels go through UTS #46 processing (libidn2).
// The result is never empty and holds no forbidden domain code point.
std::expected<std::string, std::string> domain_to_ascii(std::string_view domain);

} // namespace webshell
