/*
 * Builds the read-only application context from the compiled-in constants. The version text is
 * parsed, and the service origin shapes the content security policy, the updater endpoint and the
 * remote command pattern. Permissions and grants come from the command tables. build_context
 * throws before it assembles anything when the version or the pattern fails to parse, so no
 * partial context is returned.
 */
#include "config/app_context.h"

#include "config/app_identifier.h"
#include "config/build_settings.h"
#include "config/default_icon.h"
#include "config/program_version.h"

#include <stdexcept>

namespace kestmor {
namespace {

constexpr std::string_view product_name = app_product_name;
constexpr std::string_view deep_link_scheme = "kestmor";
constexpr std::string_view release_manifest_path = "/desktop/latest.json";

// An ordered object keeps the keys in insertion order. The updater endpoint is the service origin
// followed by "/desktop/latest.json", and the updater also carries the public key and the passive
// Windows install mode.
nlohmann::ordered_json service_settings(const ConfigConstants& constants) {
    nlohmann::ordered_json settings;
    // nlohmann's nested braces make this {"desktop":{"schemes":["kestmor"]}}, with the scheme held
    // in an array.
    settings["deep-link"] = {{"desktop", {{"schemes", {deep_link_scheme}}}}};
    nlohmann::ordered_json updater;
    updater["endpoints"] = {std::string(constants.service_origin) + std::string(release_manifest_path)};
    updater["pubkey"] = constants.updater_pubkey;
    updater["windows"] = {{"installMode", "passive"}};
    settings["updater"] = std::move(updater);
    return settings;
}

} // namespace

// The build settings and version are passed through as text; parsing and checking happen in
// build_context.
ConfigConstants compiled_in_constants() {
    return {
        .version_text = program_version(),
        .service_origin = build_settings::service_origin,
        .updater_pubkey = build_settings::updater_pubkey,
        .node_download_url = build_settings::node_download_url,
    };
}

// Each entry pairs a directive name with its source list. The service origin is appended to
// connect-src exactly as given.
webshell::CspDirectives content_security_policy(std::string_view service_origin) {
    // The IPC sources lead connect-src; the service origin is the only remote origin a local page may reach,
    // for the start page's reachability check.
    return {
        {"base-uri", "'none'"},
        {"connect-src", "ipc: http://ipc.localhost " + std::string(service_origin)},
        {"default-src", "'self'"},
        {"form-action", "'none'"},
        {"frame-src", "'none'"},
        {"img-src", "'self' data: blob:"},
        {"object-src", "'none'"},
        {"script-src", "'self'"},
        {"style-src", "'self' 'unsafe-inline'"},
    };
}

// Gives the policy for the compiled-in origin, the same one build_context produces from
// compiled_in_constants.
webshell::CspDirectives content_security_policy() {
    return content_security_policy(build_settings::service_origin);
}

AppContext build_context(webshell::EmbeddedPages pages) {
    return build_context(std::move(pages), compiled_in_constants());
}

// The version is parsed first and the service pattern after it. Each failure throws runtime_error
// carrying the constant's text and the parser's reason.
AppContext build_context(webshell::EmbeddedPages pages, const ConfigConstants& constants) {
    auto version = parse_semantic_version(constants.version_text);
    if (!version) {
        throw std::runtime_error("the version \"" + std::string(constants.version_text) +
                                 "\" is not a semantic version: " + version.error());
    }

    // The config keeps the version as text, while the package below holds the parsed form.
    AppConfig config{
        .product_name = std::string(product_name),
        .version = std::string(constants.version_text),
        .identifier = std::string(app_identifier),
        .frontend_dist = "../dist-www",
        .bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"},
        .content_security_policy = content_security_policy(constants.service_origin),
        .service_settings = service_settings(constants),
        .service_origin = std::string(constants.service_origin),
        .node_download_url = std::string(constants.node_download_url),
    };
    auto pattern = service_pattern(constants.service_origin);
    if (!pattern) {
        throw std::runtime_error("the service pattern of \"" + std::string(constants.service_origin) +
                                 "\" does not compile: " + pattern.error());
    }
    PackageInfo package{
        .name = std::string(product_name),
        .version = std::move(*version),
        .authors = "Kestmor Labs",
        .description = "Kestmor desktop app",
        .package_name = "kestmor-desktop",
    };
    // The icon array is copied from the static table, and the pages are moved into the context.
    return AppContext{
        .config = std::move(config),
        .package = std::move(package),
        .default_icon = default_icon_pixels(),
        .permissions = command_permissions(),
        .grants = command_grants(*pattern),
        .pages = std::move(pages),
    };
}

} // namespace kestmor
