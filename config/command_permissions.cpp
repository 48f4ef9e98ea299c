/*
 * Derives the permission list and the window grants from one table of the program's own command
 * names. Each name gets one allow and one deny permission. Grants give each family of commands to
 * the windows that may call it, from local pages only. The desktop commands are the exception:
 * they also accept the service's pages in the main window.
 */
#include "config/command_permissions.h"

#include "webshell/core/page_call.h"

#include <algorithm>
#include <array>

namespace kestmor {
namespace {

// The declared size matches the 25 names listed; a name added needs the size raised, since more
// initializers than the size do not compile.
constexpr std::array<std::string_view, 25> own_commands = {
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
    // Declared, but granted to no window and served by no handler.
    "quick_take_image",
};

// Copies the prefix, then the name with every underscore turned into a dash: "allow-" and
// "capture_begin" give "allow-capture-begin".
std::string identifier(std::string_view prefix, std::string_view command) {
    std::string text(prefix);
    for (const char c : command) {
        text += c == '_' ? '-' : c;
    }
    return text;
}

// A local grant carries only the window name and no URL pattern.
webshell::Grant local_grant(std::string_view window) {
    webshell::Grant grant;
    grant.context = webshell::GrantContext::local;
    grant.windows = {std::string(window)};
    return grant;
}

webshell::Grant remote_grant(std::string_view window, const webshell::UrlPattern& pattern) {
    webshell::Grant grant;
    grant.context = webshell::GrantContext::remote;
    grant.pattern = pattern;
    grant.windows = {std::string(window)};
    return grant;
}

} // namespace

std::vector<CommandPermission> command_permissions() {
    std::vector<CommandPermission> permissions;
    for (const auto command : own_commands) {
        // Two permissions per command, 50 in all.
        permissions.push_back({identifier("allow-", command), std::string(command), PermissionEffect::allow});
        permissions.push_back({identifier("deny-", command), std::string(command), PermissionEffect::deny});
    }
    // Sorting by identifier puts every "allow-" entry before every "deny-" entry.
    std::ranges::sort(permissions, {}, &CommandPermission::identifier);
    return permissions;
}

std::expected<webshell::UrlPattern, std::string> service_pattern(std::string_view service_origin) {
    return webshell::compile_url_pattern(std::string(service_origin) + "/*");
}

webshell::CommandGrants command_grants(const webshell::UrlPattern& service_pattern) {
    webshell::CommandGrants grants;
    auto& allow = grants.allow;
    // Two capture commands are open to both the computer and the quick window; the other four go
    // only to the capture window.
    for (const auto command : {"capture_begin", "capture_take"}) {
        allow[command] = {local_grant("computer"), local_grant("quick")};
    }
    for (const auto command : {"capture_cancel", "capture_done", "capture_finish", "capture_image"}) {
        allow[command] = {local_grant("capture")};
    }
    // All 11 names with the computer_ prefix are taken from the table and go to the computer
    // window only. quick_take_image matches no loop here, so it gets no grant.
    for (const auto command : own_commands) {
        if (command.starts_with("computer_")) {
            allow[std::string(command)] = {local_grant("computer")};
        }
    }
    // The service's chat page calls these in the main window; the start page there may call them too.
    for (const auto command : {"desktop_info", "desktop_notify", "desktop_take_pending", "desktop_update"}) {
        allow[command] = {local_grant("main"), remote_grant("main", service_pattern)};
    }
    for (const auto command : {"quick_close", "quick_info", "quick_submit"}) {
        allow[command] = {local_grant("quick")};
    }
    // The drag bar of the undecorated quick window.
    allow[std::string(webshell::start_dragging_command)] = {local_grant("quick")};
    return grants;
}

} // namespace kestmor
