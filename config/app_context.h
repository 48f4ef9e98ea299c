#pragma once

#include "config/command_permissions.h"
#include "config/semantic_version.h"
#include "webshell/core/csp.h"
#include "webshell/core/embedded_pages.h"

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kestmor {

// The values the program sets in its compiled-in configuration.
struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string frontend_dist;
    std::vector<std::string> bundle_icons;
    webshell::CspDirectives content_security_policy;
    // Settings per platform service ("deep-link", "updater"), as their services read them.
    nlohmann::ordered_json service_settings;
    std::string service_origin;
    std::string node_download_url;
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

inline constexpr int default_icon_size = 32;
using RgbaIcon = std::array<std::uint8_t, default_icon_size * default_icon_size * 4>;

// Everything compiled in, assembled once at start-up and read-only afterwards.
struct AppContext {
    AppConfig config;
    PackageInfo package;
    RgbaIcon default_icon;
    std::vector<CommandPermission> permissions;
    webshell::CommandGrants grants;
    webshell::EmbeddedPages pages;
};

// The compiled-in values as they stand; build_context parses and checks them.
struct ConfigConstants {
    std::string_view version_text;
    std::string_view service_origin;
    std::string_view updater_pubkey;
    std::string_view node_download_url;
};
ConfigConstants compiled_in_constants();

// The local pages' content security policy for a service origin, one entry per directive.
webshell::CspDirectives content_security_policy(std::string_view service_origin);
webshell::CspDirectives content_security_policy();

// Assembles the context. Throws std::runtime_error when a constant does not parse (a broken build), which the
// start-up thread turns into its failure exit; no partial context is ever used.
AppContext build_context(webshell::EmbeddedPages pages);
AppContext build_context(webshell::EmbeddedPages pages, const ConfigConstants& constants);

} // namespace kestmor
