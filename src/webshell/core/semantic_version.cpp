/*
 * Parses, orders and prints semantic versions. Parsing peels off the build part at the first '+',
 * then the pre-release part at the first '-' of what remains. It checks both with
 * check_identifiers and reads the three core numbers with parse_core_number. compare_precedence
 * orders pre-release parts with compare_identifiers, which relies on the leading-zero rule that
 * parsing enforces. to_string puts the parts back together in the same shape.
 */
#include "webshell/core/semantic_version.h"

#include <algorithm>
#include <charconv>
#include <ranges>
#include <tuple>

namespace webshell {
namespace {

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_all_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

std::expected<std::uint64_t, std::string> parse_core_number(std::string_view text, std::string_view what) {
    if (!is_all_digits(text)) {
        return std::unexpected("the " + std::string(what) + " version is not a number");
    }
    // "0" is allowed, "01" is not.
    if (text.size() > 1 && text.front() == '0') {
        return std::unexpected("the " + std::string(what) + " version has a leading zero");
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports result_out_of_range above 2^64 - 1, for example for 18446744073709551616.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::unexpected("the " + std::string(what) + " version is too large");
    }
    return value;
}

// Dot-separated identifiers, none empty; numeric pre-release identifiers may not have leading zeros.
std::expected<void, std::string> check_identifiers(std::string_view text, std::string_view what,
                                                   bool numeric_without_leading_zero) {
    if (text.empty()) {
        return std::unexpected("the " + std::string(what) + " is empty");
    }
    // Splitting "a..b" yields an empty middle identifier, which the check below rejects.
    for (const auto part : std::views::split(text, '.')) {
        const std::string_view identifier(part.begin(), part.end());
        if (identifier.empty() || !std::ranges::all_of(identifier, is_identifier_char)) {
            return std::unexpected("the " + std::string(what) + " has an empty or invalid identifier");
        }
        // Build identifiers skip this rule because the caller passes false, so "+001" is accepted
        // but "-01" is not.
        if (numeric_without_leading_zero && is_all_digits(identifier) && identifier.size() > 1 &&
            identifier.front() == '0') {
            return std::unexpected("the " + std::string(what) +
                                   " has a numeric identifier with a leading zero");
        }
    }
    return {};
}

// Orders two pre-release identifiers (both valid): numeric ones by value, below every alphanumeric one.
std::strong_ordering compare_identifiers(std::string_view left, std::string_view right) {
    const bool left_numeric = is_all_digits(left);
    const bool right_numeric = is_all_digits(right);
    if (left_numeric && right_numeric) {
        // Without leading zeros a longer number is a larger one.
        if (const auto by_length = left.size() <=> right.size(); by_length != 0) {
            return by_length;
        }
        return left.compare(right) <=> 0;
    }
    if (left_numeric != right_numeric) {
        // Example: "1" against "alpha" gives less, whatever the digits.
        return left_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return left.compare(right) <=> 0;
}

} // namespace

std::strong_ordering compare_precedence(const SemanticVersion& left, const SemanticVersion& right) {
    if (const auto core =
            std::tie(left.major, left.minor, left.patch) <=> std::tie(right.major, right.minor, right.patch);
        core != 0) {
        return core;
    }
    if (left.pre_release.empty() || right.pre_release.empty()) {
        // Comparing the two empty() flags puts a release above its pre-releases. Left empty and
        // right not gives true <=> false, greater, so 1.0.0 > 1.0.0-rc.1; both empty gives equal.
        return left.pre_release.empty() <=> right.pre_release.empty();
    }
    auto left_parts = std::views::split(std::string_view(left.pre_release), '.');
    auto right_parts = std::views::split(std::string_view(right.pre_release), '.');
    auto left_it = left_parts.begin();
    auto right_it = right_parts.begin();
    for (; left_it != left_parts.end() && right_it != right_parts.end(); ++left_it, ++right_it) {
        const auto order = compare_identifiers(std::string_view((*left_it).begin(), (*left_it).end()),
                                               std::string_view((*right_it).begin(), (*right_it).end()));
        if (order != 0) {
            return order;
        }
    }
    // All shared identifiers were equal, so the list with identifiers left over is greater: alpha
    // < alpha.1.
    return (left_it != left_parts.end()) <=> (right_it != right_parts.end());
}

std::string SemanticVersion::to_string() const {
    std::string text = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
    if (!pre_release.empty()) {
        text += '-' + pre_release;
    }
    if (!build.empty()) {
        text += '+' + build;
    }
    return text;
}

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
    SemanticVersion version;
    // The build part is split off first because its identifiers may contain '-'. In
    // "1.2.3-rc-1+b-5" the build is "b-5"; the first '-' then leaves the pre-release "rc-1" and
    // the core "1.2.3".
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        version.build = std::string(text.substr(plus + 1));
        if (auto checked = check_identifiers(version.build, "build metadata", false); !checked) {
            return std::unexpected(checked.error());
        }
        text = text.substr(0, plus);
    }
    if (const auto minus = text.find('-'); minus != std::string_view::npos) {
        version.pre_release = std::string(text.substr(minus + 1));
        if (auto checked = check_identifiers(version.pre_release, "pre-release", true); !checked) {
            return std::unexpected(checked.error());
        }
        text = text.substr(0, minus);
    }

    // The pointers let the split loop fill major, minor and patch by index.
    std::uint64_t* const fields[] = {&version.major, &version.minor, &version.patch};
    const std::string_view names[] = {"major", "minor", "patch"};
    std::size_t index = 0;
    for (const auto part : std::views::split(text, '.')) {
        if (index == 3) {
            return std::unexpected(std::string("a version has exactly three numbers"));
        }
        // An empty part, as in "1..3", fails here as "not a number".
        auto number = parse_core_number(std::string_view(part.begin(), part.end()), names[index]);
        if (!number) {
            return std::unexpected(number.error());
        }
        *fields[index++] = *number;
    }
    // Fewer than three parts, as in "1.2", fail here.
    if (index != 3) {
        return std::unexpected(std::string("a version has exactly three numbers"));
    }
    return version;
}

} // namespace webshell
