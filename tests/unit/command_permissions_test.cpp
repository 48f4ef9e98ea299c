/*
 * Tests the permission and grant tables the app builds for its own commands. command_permissions
 * must give an allow and a deny permission per command, sorted by identifier. command_grants is
 * checked for every command, window label and page against expected_allowed: app pages reach their
 * own window's set, while the service's pages reach only the main window's set. The last test
 * checks that build_context carries both tables and throws when the service origin does not
 * compile into a URL pattern.
 */
#include "config/app_context.h"
#include "config/command_permissions.h"
#include "support/fake_shell.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

namespace kestmor {
namespace {

// These are the 25 commands that have permissions. shell_start_dragging is granted without a
// permission of its own, so it is not listed here.
const std::vector<std::string> program_commands = {
    "capture_begin",
    "capture_cancel",
    "capture_done",
    "capture_finish",
    "capture_image",
    "capture_take",
    "computer_add_dropped_folder",
    "computer_add_folder",
    "computer_open",
    "computer_pick_files",
    "computer_read_dropped",
    "computer_remove_folder",
    "computer_reveal",
    "computer_send",
    "computer_start",
    "computer_state",
    "computer_stop",
    "desktop_info",
    "desktop_notify",
    "desktop_take_pending",
    "desktop_update",
    "quick_close",
    "quick_info",
    "quick_submit",
    "quick_take_image",
};

TEST(CommandPermissions, AnAllowAndADenyPermissionPerCommandOrderedByIdentifier) {
    const auto permissions = command_permissions();
    // Twenty-five commands with two permissions each make 50.
    ASSERT_EQ(permissions.size(), 50u);
    EXPECT_TRUE(std::ranges::is_sorted(permissions, {}, &CommandPermission::identifier));
    EXPECT_EQ(permissions.front().identifier, "allow-capture-begin");
    EXPECT_EQ(permissions.back().identifier, "deny-quick-take-image");

    std::map<std::string, std::set<std::string>> by_command;
    for (const auto& permission : permissions) {
        by_command[permission.command].insert(permission.identifier);
        // The identifier's prefix must agree with the effect, so "allow-" goes with allow and
        // every other identifier with deny.
        EXPECT_EQ(permission.identifier.starts_with("allow-"), permission.effect == PermissionEffect::allow);
    }
    ASSERT_EQ(by_command.size(), program_commands.size());
    EXPECT_EQ(
        by_command["computer_add_dropped_folder"],
        (std::set<std::string>{"allow-computer-add-dropped-folder", "deny-computer-add-dropped-folder"}));
    EXPECT_EQ(by_command["quick_take_image"],
              (std::set<std::string>{"allow-quick-take-image", "deny-quick-take-image"}));
    // Each command has exactly its own allow and deny, with no extra identifiers.
    for (const auto& command : program_commands) {
        EXPECT_EQ(by_command[command].size(), 2u) << command;
    }
}

// The page a window shows, by kind: the app's own pages, the service's pages, and everything else.
enum class PageKind { local, service, other };

struct Context {
    std::optional<std::string> url; // none: the shell cannot tell what the window shows
    PageKind kind;
};

// The service pages include a host in capitals and the explicit default port 443. Sub-domains,
// look-alike hosts, another port, plain http and the app's host under http or https all count as
// other pages.
const std::vector<Context> contexts = {
    {"app://localhost/quick.html", PageKind::local},
    {"app://localhost/index.html#/chat", PageKind::local},
    {"https://kestmor.test/", PageKind::service},
    {"https://kestmor.test/chat/abc?draft=1#bottom", PageKind::service},
    {"https://kestmor.test:443/chat", PageKind::service},
    {"https://KESTMOR.test/chat", PageKind::service},
    {"https://evil.test/chat", PageKind::other},
    {"https://sub.kestmor.test/chat", PageKind::other},
    {"https://kestmor.test.evil.test/chat", PageKind::other},
    {"https://kestmor.test:8443/chat", PageKind::other},
    {"http://kestmor.test/chat", PageKind::other},
    {"http://app.localhost/quick.html", PageKind::other},
    {"https://app.localhost/quick.html", PageKind::other},
    {"about:blank", PageKind::other},
    {std::nullopt, PageKind::other},
};

// What each window may call, read off the grants per window; the service's pages reach the main window's
// set, every other page nothing.
const std::map<std::string, std::set<std::string>> local_sets = {
    {"quick",
     {"capture_begin", "capture_take", "quick_close", "quick_info", "quick_submit", "shell_start_dragging"}},
    {"computer",
     {"capture_begin", "capture_take", "computer_add_dropped_folder", "computer_add_folder", "computer_open",
      "computer_pick_files", "computer_read_dropped", "computer_remove_folder", "computer_reveal",
      "computer_send", "computer_start", "computer_state", "computer_stop"}},
    {"capture", {"capture_cancel", "capture_done", "capture_finish", "capture_image"}},
    {"main", {"desktop_info", "desktop_notify", "desktop_take_pending", "desktop_update"}},
};

// A command is refused unless the window's set holds it. If it does, it is allowed from an app
// page, or from a service page shown in the main window.
bool expected_allowed(const std::string& command, const std::string& window, PageKind kind) {
    const auto set = local_sets.find(window);
    if (set == local_sets.end() || !set->second.contains(command)) {
        return false;
    }
    return kind == PageKind::local || (kind == PageKind::service && window == "main");
}

TEST(CommandPermissions, GrantTableByCommandWindowAndPage) {
    const auto grants = command_grants(*service_pattern("https://kestmor.test"));
    auto commands = program_commands;
    // The extras are a command granted without a permission, an unknown name, and variants
    // differing in case or a trailing space, which must not match.
    commands.insert(commands.end(), {"shell_start_dragging", "no_such_command", "Quick_info", "quick_info "});
    int allowed_count = 0;
    for (const auto& command : commands) {
        for (const std::string window : {"main", "quick", "capture", "computer", "settings"}) {
            for (const auto& context : contexts) {
                const auto url = context.url ? webshell::parse_url(*context.url)
                                             : std::expected<webshell::Url, std::string>(std::unexpected(""));
                ASSERT_TRUE(url || !context.url) << *context.url;
                const webshell::Caller caller{window, url ? &*url : nullptr};
                const auto access = webshell::check_command_access(grants, command, caller);
                const bool expected = expected_allowed(command, window, context.kind);
                EXPECT_EQ(access.has_value(), expected)
                    << command << " from " << window << " on " << context.url.value_or("(unknown page)");
                if (!access) {
                    EXPECT_EQ(access.error(), "Command " + command + " not allowed by ACL");
                }
                allowed_count += access.has_value();
            }
        }
    }
    // 27 local grants, 2 local pages each; 4 service grants, 4 service pages each.
    EXPECT_EQ(allowed_count, 27 * 2 + 4 * 4);
}

TEST(CommandPermissions, ContextCarriesTheGrantsAndRefusesAPatternThatDoesNotCompile) {
    const AppContext context = build_context({});
    EXPECT_EQ(context.permissions.size(), 50u);
    const auto& desktop_info = context.grants.allow.at("desktop_info");
    ASSERT_EQ(desktop_info.size(), 2u);
    EXPECT_EQ(desktop_info[0].context, webshell::GrantContext::local);
    ASSERT_TRUE(desktop_info[1].pattern);
    EXPECT_EQ(desktop_info[1].pattern->source(), context.config.service_origin + "/*");
    EXPECT_TRUE(context.grants.deny.empty());
    // quick_take_image has permissions but no grant, so it is absent from the allow table.
    EXPECT_FALSE(context.grants.allow.contains("quick_take_image"));

    auto constants = compiled_in_constants();
    // ":service" is no port number, so the pattern cannot compile and building the context must
    // throw.
    constants.service_origin = "https://kestmor.test:service";
    EXPECT_THROW(build_context({}, constants), std::runtime_error);
}

} // namespace
} // namespace kestmor
