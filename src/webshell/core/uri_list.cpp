/*
 * Turns a text/uri-list into local file paths. file_paths_of_uri_list cuts the text into lines,
 * trims each one and skips blank and "#" lines, then hands the rest to local_path_of.
 * local_path_of accepts only a file URI with no host or "localhost" and an absolute path. That
 * path is percent-decoded byte for byte, so the result holds the decoded bytes as they are.
 */
#include "webshell/core/uri_list.h"

#include "webshell/core/percent_encoding.h"

#include <algorithm>
#include <optional>
#include <string>

namespace webshell {
namespace {

// Only text is folded to lower case, so lower must already be lower-case ASCII; std::ranges::equal
// also fails when the lengths differ.
bool equals_ascii_case_insensitive(std::string_view text, std::string_view lower) {
    return std::ranges::equal(
        text, lower, [](char a, char b) { return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b; });
}

std::string_view trimmed(std::string_view line) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!line.empty() && is_space(line.front())) {
        line.remove_prefix(1);
    }
    while (!line.empty() && is_space(line.back())) {
        line.remove_suffix(1);
    }
    return line;
}

std::optional<std::filesystem::path> local_path_of(std::string_view uri) {
    constexpr std::string_view scheme = "file:";
    // The scheme test folds case, so "FILE:" counts too; a URI shorter than the scheme fails here.
    if (uri.size() < scheme.size() || !equals_ascii_case_insensitive(uri.substr(0, scheme.size()), scheme)) {
        return std::nullopt;
    }
    auto rest = uri.substr(scheme.size());
    // A query or a fragment is no part of the file's name; characters of a name are escaped.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto host_end = std::min(rest.find('/'), rest.size());
        const auto host = rest.substr(0, host_end);
        if (!host.empty() && !equals_ascii_case_insensitive(host, "localhost")) {
            return std::nullopt;
        }
        rest.remove_prefix(host_end);
    }
    if (!rest.starts_with('/')) {
        return std::nullopt;
    }
    auto bytes = percent_decode(rest);
    // A decoded NUL (from "%00") cannot appear in a name passed to the C-string calls beneath
    // std::filesystem, so such a URI is skipped.
    if (bytes.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return std::filesystem::path(std::move(bytes));
}

} // namespace

std::vector<std::filesystem::path> file_paths_of_uri_list(std::string_view uri_list) {
    std::vector<std::filesystem::path> paths;
    while (!uri_list.empty()) {
        const auto line_end = std::min(uri_list.find('\n'), uri_list.size());
        const auto line = trimmed(uri_list.substr(0, line_end));
        // Steps past the newline as well; on a last line without one, the min keeps the step
        // inside the text and ends the loop.
        uri_list.remove_prefix(std::min(line_end + 1, uri_list.size()));
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        if (auto path = local_path_of(line)) {
            paths.push_back(std::move(*path));
        }
    }
    return paths;
}

} // namespace webshell
