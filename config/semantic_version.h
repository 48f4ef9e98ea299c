#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kestmor {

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

} // namespace kestmor
