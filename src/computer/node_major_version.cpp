/*
 * Runs a node executable with --version and reads the leading number of what it prints. The output
 * is made valid UTF-8, trimmed of ASCII white space, stripped of leading "v"s and cut at the first
 * dot. A run that prints no such number is reported on standard error.
 */
#include "computer/node_major_version.h"

#include "computer/run_for_output.h"
#include "webshell/core/diagnostics.h"
#include "webshell/core/percent_encoding.h"

#include <charconv>
#include <string_view>

namespace kestmor {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// An optional "+" and one or more decimal digits, nothing else, within 32 bits.
std::optional<std::uint32_t> parse_unsigned(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    // from_chars fails beyond 4294967295, and any trailing text such as "-rc" leaves `end` short
    // of the text's end, so both give none.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<std::uint32_t> node_major_version(const std::filesystem::path& path,
                                                std::chrono::milliseconds limit, std::stop_token stop) {
    const auto output = run_for_output(path, {"--version"}, limit, std::move(stop));
    if (!output) {
        return std::nullopt;
    }
    const auto text = webshell::replace_invalid_utf8(*output);
    auto version = trimmed(text);
    while (version.starts_with('v')) {
        version.remove_prefix(1);
    }
    // With no dot, find answers npos and substr takes the whole text, so "v22" gives 22 just as
    // "v22.3.0" does.
    auto major = parse_unsigned(version.substr(0, version.find('.')));
    if (!major) {
        webshell::report(path.string() + " --version printed no version number");
    }
    return major;
}

} // namespace kestmor
