// Semantic versions: parsing against the grammar written as a regular expression, the text written back,
// and precedence as a total order over up to three versions (one a line).
#include "fuzz_check.h"
#include "webshell/core/semantic_version.h"

#include <cstdint>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

const std::regex& grammar() {
    static const std::regex pattern(
        R"(^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*))"
        R"((-(0|[1-9][0-9]*|[0-9]*[a-zA-Z-][0-9a-zA-Z-]*)(\.(0|[1-9][0-9]*|[0-9]*[a-zA-Z-][0-9a-zA-Z-]*))*)?)"
        R"((\+[0-9a-zA-Z-]+(\.[0-9a-zA-Z-]+)*)?$)");
    return pattern;
}

// std::regex matches recursively; longer texts are only parsed, not matched against the grammar.
constexpr std::size_t max_matched_bytes = 256;

int sign_of(std::strong_ordering order) {
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<webshell::SemanticVersion> versions;
    for (int line = 0; line < 3 && !text.empty(); ++line) {
        const auto end = std::min(text.find('\n'), text.size());
        const std::string_view version_text = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));

        const auto version = webshell::parse_semantic_version(version_text);
        if (version_text.size() <= max_matched_bytes) {
            const bool matches = std::regex_match(version_text.begin(), version_text.end(), grammar());
            // The grammar has no bound on the numbers; ours keeps each in 64 bits.
            FUZZ_CHECK(version.has_value() == matches ||
                       (matches && version.error().find("too large") != std::string::npos));
        }
        if (!version) {
            continue;
        }
        FUZZ_CHECK(version->to_string() == version_text);
        FUZZ_CHECK(sign_of(webshell::compare_precedence(*version, *version)) == 0);
        versions.push_back(*version);
    }
    for (const auto& a : versions) {
        for (const auto& b : versions) {
            const int ab = sign_of(webshell::compare_precedence(a, b));
            FUZZ_CHECK(ab == -sign_of(webshell::compare_precedence(b, a)));
            for (const auto& c : versions) {
                const int bc = sign_of(webshell::compare_precedence(b, c));
                const int ac = sign_of(webshell::compare_precedence(a, c));
                if (ab <= 0 && bc <= 0) {
                    FUZZ_CHECK(ac <= 0 && (ac == 0) == (ab == 0 && bc == 0));
                }
            }
        }
    }
    return 0;
}
