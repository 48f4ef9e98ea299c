#include "computer/agent_search_path.h"

#include "computer/collect_bin_dirs.h"
#include "computer/dedupe_path_entries.h"
#include "computer/login_shell_path.h"
#include "webshell/core/percent_encoding.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <ranges>
#include <string_view>
#include <vector>

namespace kestmor {
namespace {

// Where Node.js is commonly installed when the login shell does not say.
constexpr std::string_view usual_folders[] = {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin",
                                              "/usr/sbin",         "/sbin"};

// This program's PATH, every piece as it is, relative and empty ones included (dropped or kept later).
void append_own_path(std::vector<std::string>& entries) {
    const char* value = std::getenv("PATH");
    if (!value) {
        return;
    }
    const std::string_view path(value);
    if (webshell::replace_invalid_utf8(path) != path) {
        return;
    }
    for (const auto piece : std::views::split(path, ':')) {
        entries.emplace_back(piece.begin(), piece.end());
    }
}

// The bin folder of the greatest nvm version folder by path order, which compares names byte by byte
// rather than as version numbers.
void append_node_version_managers(const std::filesystem::path& home, std::vector<std::string>& entries) {
    const auto nvm_bins = collect_bin_dirs(home / ".nvm" / "versions" / "node");
    if (const auto newest = std::ranges::max_element(nvm_bins); newest != nvm_bins.end()) {
        entries.push_back(webshell::replace_invalid_utf8(newest->native()));
    }
    entries.push_back(webshell::replace_invalid_utf8((home / ".volta" / "bin").native()));
}

std::string joined(const std::vector<std::string>& entries) {
    std::string path;
    for (const auto& entry : entries) {
        if (!path.empty()) {
            path += ':';
        }
        path += entry;
    }
    return path;
}

} // namespace

std::string agent_search_path(std::stop_token stop) {
    auto entries = login_shell_path(std::move(stop));
    append_own_path(entries);
    entries.insert(entries.end(), std::begin(usual_folders), std::end(usual_folders));
    if (const char* home = std::getenv("HOME")) {
        append_node_version_managers(home, entries);
    }
    dedupe_path_entries(entries);
    return joined(entries);
}

} // namespace kestmor
