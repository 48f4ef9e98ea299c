#pragma once

#include "webshell/core/url.h"
#include "webshell/core/url_pattern.h"

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

// Which pages a grant covers.
enum class GrantContext {
    // The pages the shell serves from the app's own local origin.
    local,
    // Pages whose current URL matches the grant's pattern.
    remote,
};

// Lets the windows whose labels match one of its glob patterns call a command from the
// pages of its context. A label glob knows "*" for any run of characters and "?" for one character.
struct Grant {
    GrantContext context = GrantContext::local;
    // For a remote grant, the pages it covers; a remote grant without one covers nothing.
    std::optional<UrlPattern> pattern;
    std::vector<std::string> windows;
};

using GrantTable = std::map<std::string, std::vector<Grant>, std::less<>>;

// Which page may call which command: a call is let through when a grant of the allow table matches it and
// none of the deny table does.
struct CommandGrants {
    GrantTable allow;
    GrantTable deny;
};

// The page that makes a call, as the access check sees it.
struct Caller {
    std::string_view window_label;
    // What the web view shows now; none when the shell cannot tell, which no grant covers.
    const Url* url = nullptr;
};

bool label_matches(std::string_view glob, std::string_view label);
bool grant_matches(const Grant& grant, const Caller& caller);

// Lets the call through or refuses it with the text the page sees.
std::expected<void, std::string> check_command_access(const CommandGrants& grants, std::string_view command,
                                                      const Caller& caller);

// The refusal of a command that the calling page is not granted.
std::string command_refusal(std::string_view command);

} // namespace webshell
