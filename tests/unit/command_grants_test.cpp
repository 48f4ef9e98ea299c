/*
 * Tests command access. label_matches applies a glob with `*` and `?` to a window label.
 * check_command_access looks a command up in allow and deny tables, matching the caller's window
 * label and page against each grant's context, windows and URL pattern. Every refusal carries the
 * same message naming the command.
 */
#include "webshell/core/command_grants.h"

#include <gtest/gtest.h>

namespace {

using webshell::Caller;
using webshell::check_command_access;
using webshell::CommandGrants;
using webshell::Grant;
using webshell::GrantContext;
using webshell::label_matches;
using webshell::parse_url;
using webshell::Url;

Url url(const std::string& text) {
    return *parse_url(text);
}

Grant grant(GrantContext context, std::vector<std::string> windows) {
    Grant made;
    made.context = context;
    made.windows = std::move(windows);
    return made;
}

TEST(CommandGrants, LabelGlobs) {
    struct Case {
        const char* glob;
        const char* label;
        bool matches;
    };
    // `*` matches any run of characters, including none, and `?` exactly one. Matching is case
    // sensitive and covers the whole label, so an empty glob matches only an empty label.
    const Case cases[] = {
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "main2", false},
        {"main", "mai", false},
        {"*", "", true},
        {"*", "anything", true},
        {"m*n", "main", true},
        {"m*n", "mainx", false},
        {"m?in", "main", true},
        {"m?in", "min", false},
        {"*a*a*", "banana", true},
        {"*ab", "aab", true},
        {"computer*", "computer-2", true},
        {"", "", true},
        {"", "main", false},
    };
    for (const auto& [glob, label, matches] : cases) {
        EXPECT_EQ(label_matches(glob, label), matches) << glob << " / " << label;
    }
}

TEST(CommandGrants, LocalRemoteDenyAndUnknownPages) {
    CommandGrants grants;
    grants.allow["local_only"] = {grant(GrantContext::local, {"quick"})};
    auto remote = grant(GrantContext::remote, {"main"});
    // A remote grant is tied to pages matching its pattern. The grant without a pattern never
    // allows, even for a page it would otherwise fit.
    remote.pattern = *webshell::compile_url_pattern("https://kestmor.test/*");
    grants.allow["remote_only"] = {remote};
    grants.allow["remote_without_pattern"] = {grant(GrantContext::remote, {"*"})};
    grants.allow["denied"] = {grant(GrantContext::local, {"*"})};
    // The deny for "quick" wins over the allow for every window, so only other labels pass.
    grants.deny["denied"] = {grant(GrantContext::local, {"quick"})};

    const Url local = url("app://localhost/quick.html");
    const Url service = url("https://kestmor.test/chat");
    struct Case {
        const char* command;
        Caller caller;
        bool allowed;
    };
    const Case cases[] = {
        {"local_only", {"quick", &local}, true},
        {"local_only", {"quick", &service}, false},
        {"local_only", {"main", &local}, false},
        {"local_only", {"quick", nullptr}, false},
        {"remote_only", {"main", &service}, true},
        {"remote_only", {"main", &local}, false},
        {"remote_without_pattern", {"main", &service}, false},
        {"denied", {"main", &local}, true},
        {"denied", {"quick", &local}, false},
        {"not_in_table", {"main", &local}, false},
    };
    for (const auto& [command, caller, allowed] : cases) {
        SCOPED_TRACE(std::string(command) + " from " + std::string(caller.window_label));
        const auto access = check_command_access(grants, command, caller);
        EXPECT_EQ(access.has_value(), allowed);
        if (!allowed) {
            EXPECT_EQ(access.error(), "Command " + std::string(command) + " not allowed by ACL");
        }
    }
}

} // namespace
