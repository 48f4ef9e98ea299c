/*
 * Decides whether a page may call a command. check_command_access refuses a call when any deny
 * grant of the command matches it or no allow grant does. A grant matches when the caller's URL is
 * known, fits the grant's local or remote context, and the window label matches one of the grant's
 * globs.
 */
#include "webshell/core/command_grants.h"

#include "webshell/core/shell_config.h"

namespace webshell {
namespace {

bool any_label_matches(const std::vector<std::string>& globs, std::string_view label) {
    for (const auto& glob : globs) {
        if (label_matches(glob, label)) {
            return true;
        }
    }
    return false;
}

bool context_matches(const Grant& grant, const Url& url) {
    switch (grant.context) {
    case GrantContext::local:
        // The shell serves its own pages under its own scheme only, whatever the host.
        return url.scheme() == app_scheme;
    case GrantContext::remote:
        // A remote grant with no pattern matches nothing.
        return grant.pattern && grant.pattern->matches(url);
    }
    // Reached only for a context value outside the enum, which covers nothing.
    return false;
}

bool table_matches(const GrantTable& table, std::string_view command, const Caller& caller) {
    const auto found = table.find(command);
    if (found == table.end()) {
        return false;
    }
    for (const auto& grant : found->second) {
        if (grant_matches(grant, caller)) {
            return true;
        }
    }
    return false;
}

} // namespace

// For example, glob "a*c" against label "abbc": 'a' matches; '*' records star=1, star_label=1; 'c'
// fails on 'b' twice, each time backtracking with star_label at 2, then 3; 'c' then matches,
// giving g=3, the glob's size, so the call returns true.
bool label_matches(std::string_view glob, std::string_view label) {
    // The classic wildcard walk: on a mismatch, let the last "*" swallow one more character.
    std::size_t g = 0;
    std::size_t l = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_label = 0;
    while (l < label.size()) {
        if (g < glob.size() && (glob[g] == '?' || glob[g] == label[l])) {
            ++g;
            ++l;
        } else if (g < glob.size() && glob[g] == '*') {
            star = g++;
            star_label = l;
        } else if (star != std::string_view::npos) {
            g = star + 1;
            l = ++star_label;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "main*" matches "main"; an empty glob matches only
    // an empty label.
    while (g < glob.size() && glob[g] == '*') {
        ++g;
    }
    return g == glob.size();
}

bool grant_matches(const Grant& grant, const Caller& caller) {
    if (!caller.url || !context_matches(grant, *caller.url)) {
        return false;
    }
    // A grant with an empty windows list matches no window.
    return any_label_matches(grant.windows, caller.window_label);
}

std::expected<void, std::string> check_command_access(const CommandGrants& grants, std::string_view command,
                                                      const Caller& caller) {
    // Deny is checked first and wins; a command missing from the allow table is refused as well.
    if (table_matches(grants.deny, command, caller) || !table_matches(grants.allow, command, caller)) {
        return std::unexpected(command_refusal(command));
    }
    return {};
}

std::string command_refusal(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

} // namespace webshell
