#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace webshell {

// A semantic version (major.minor.patch with optional pre-release and build parts).
struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    std::string build;

    std::string to_string() const;
    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// Parses the strict semantic-version grammar: three numbers without leading zeros, then an optional
// "-" pre-release and an optional "+" build part of dot-separated identifiers.
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

// Semantic-version precedence: the three numbers in order, then a version without a pre-release above one
// with it, then the pre-release identifiers one by one (numeric ones by value and below alphanumeric ones,
// alphanumeric ones in byte order, a shorter list below a longer one it begins). Build metadata takes no
// part, so two versions that differ only in it are equivalent.
std::strong_ordering compare_precedence(const SemanticVersion& left, const SemanticVersion& right);

} // namespace webshell
