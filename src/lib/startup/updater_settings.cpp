/*
 * Turns the compiled-in "updater" service settings, the package version and the command line into
 * the updater's settings. It also wraps those settings in a factory that builds the HTTPS updater
 * on demand. The factory reads the shared settings only when it is called, not when it is created.
 */
#include "lib/startup/updater_settings.h"

#include "config/app_identifier.h"
#include "webshell/linux/https_updater.h"

namespace kestmor {

webshell::UpdaterSettings updater_settings(const AppContext& context, std::vector<std::string> args) {
    webshell::UpdaterSettings settings;
    const auto& updater = context.config.service_settings.value("updater", nlohmann::ordered_json::object());
    // Entries of "endpoints" that are not strings are skipped, and a missing "updater" or
    // "endpoints" key gives no endpoints.
    for (const auto& endpoint : updater.value("endpoints", nlohmann::ordered_json::array())) {
        if (endpoint.is_string()) {
            settings.endpoints.push_back(endpoint.get<std::string>());
        }
    }
    settings.pubkey = updater.value("pubkey", std::string());
    settings.current_version = context.package.version.to_string();
    // Only the user starts an install, so the program comes back with its window, also after a start at
    // login.
    std::erase(args, std::string("--hidden"));
    settings.restart_args = std::move(args);
    return settings;
}

webshell::UpdaterFactory platform_updater_factory(std::shared_ptr<const webshell::UpdaterSettings> settings) {
    return
        [settings](std::stop_token ending) -> std::expected<std::unique_ptr<webshell::Updater>, std::string> {
            webshell::HttpsUpdaterOptions options;
            options.download_folder = webshell::update_download_folder(app_identifier);
            return webshell::make_https_updater_factory(*settings, std::move(options))(std::move(ending));
        };
}

} // namespace kestmor
