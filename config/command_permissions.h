#pragma once

#include "webshell/core/command_grants.h"
#include "webshell/core/url_pattern.h"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kestmor {

enum class PermissionEffect { allow, deny };

// One permission of the program's own commands: "allow-" or "deny-" and the command's name with "-" for
// "_"; it allows or denies that one command and nothing else.
struct CommandPermission {
    std::string identifier;
    std::string command;
    PermissionEffect effect = PermissionEffect::allow;
};

// The allow and deny permission of each of the program's own commands, ordered by identifier.
std::vector<CommandPermission> command_permissions();

// The service's pages as a remote grant sees them: the service origin followed by "/*".
std::expected<webshell::UrlPattern, std::string> service_pattern(std::string_view service_origin);

// Which window may call which command, and from which pages. The deny table is empty.
webshell::CommandGrants command_grants(const webshell::UrlPattern& service_pattern);

} // namespace kestmor
