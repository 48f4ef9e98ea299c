/*
 * Checks that compare_precedence orders parsed semantic versions by the semantic versioning
 * precedence rules, including numeric against alphanumeric pre-release identifiers and build
 * metadata. The version helper parses each text and hands the result to the comparison.
 */
#include "webshell/core/semantic_version.h"

#include <gtest/gtest.h>
#include <string_view>
#include <vector>

namespace {

// On a parse failure the EXPECT records the failing text, and a default-constructed version is
// returned so the comparison loop goes on instead of aborting the test.
webshell::SemanticVersion version(std::string_view text) {
    auto parsed = webshell::parse_semantic_version(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(webshell::SemanticVersion{});
}

TEST(SemanticVersion, OrdersByPrecedence) {
    // Each is lower than the next; the list is the semantic versioning rules' own example and more.
    const std::vector<std::string_view> ascending = {
        "0.9.99",
        "1.0.0-0",
        "1.0.0-2",
        "1.0.0-10",
        "1.0.0-alpha",
        "1.0.0-alpha.1",
        "1.0.0-alpha.beta",
        "1.0.0-beta",
        "1.0.0-beta.2",
        "1.0.0-beta.11",
        "1.0.0-rc.1",
        "1.0.0",
        "1.0.1",
        "1.2.0",
        "1.10.0",
        "2.0.0",
        "18446744073709551615.0.0",
    };
    // Every ordered pair is compared, each entry with itself too, so i <=> j demands less, equal
    // and greater in turn; the last entry is the largest 64-bit unsigned value, so the major
    // number must parse without overflow.
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        for (std::size_t j = 0; j < ascending.size(); ++j) {
            EXPECT_EQ(webshell::compare_precedence(version(ascending[i]), version(ascending[j])), i <=> j)
                << ascending[i] << " against " << ascending[j];
        }
    }
}

TEST(SemanticVersion, IgnoresBuildMetadataInPrecedence) {
    EXPECT_EQ(webshell::compare_precedence(version("1.0.0+a"), version("1.0.0+b")),
              std::strong_ordering::equal);
    // Build metadata after the plus sign is ignored on either side, but the pre-release rc.1 still
    // ranks below the plain release.
    EXPECT_EQ(webshell::compare_precedence(version("1.0.0-rc.1+z"), version("1.0.0")),
              std::strong_ordering::less);
}

} // namespace
