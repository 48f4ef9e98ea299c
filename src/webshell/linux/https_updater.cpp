/*
 * Implements the HTTPS updater. create validates the settings once. check fetches the release
 * manifest from the first endpoint and reads it against the running version. download_and_install
 * streams the package into a download file while a minisign verifier hashes the same bytes. Only
 * after the signature is verified and a last stop check passes does it hand the file's descriptor
 * to the installer. The installer and restarter are function objects, and the real ones are filled
 * in when they are left empty. make_https_updater_factory builds a new updater on each call, tied
 * to the stop token given to that call.
 */
#include "webshell/linux/https_updater.h"

#include "webshell/core/update/package_signature.h"
#include "webshell/core/update/release_manifest.h"
#include "webshell/linux/package_download_file.h"
#include "webshell/linux/program_restart.h"
#include "webshell/linux/release_install.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace webshell {
namespace {

// The version names the folder the package is installed into: only a plain semantic version may.
bool is_installable_version(const std::string& version) {
    // The size is checked first, so an overlong string never reaches the parser.
    return version.size() <= release_version_max_bytes && parse_semantic_version(version).has_value();
}

// Downloads the release's package into `package`, verifying its signature with `key` on the way.
std::expected<void, std::string> download_verified(const MinisignPublicKey& key, const HttpsLimits& limits,
                                                   const Release& release, PackageDownloadFile& package,
                                                   std::stop_token ending) {
    // Parsing, starting the verifier and checking the trusted comment all come before the
    // download, so a bad signature costs no network traffic.
    auto signature = parse_minisign_signature(release.signature);
    if (!signature) {
        return std::unexpected("the package's signature is unusable: " + signature.error());
    }
    // Everything that does not depend on the package is checked before a byte of it is fetched.
    auto verifier = MinisignVerifier::start(key, *signature, LegacySignatures::accepted);
    if (!verifier) {
        return std::unexpected("the package's signature is refused: " + verifier.error());
    }
    if (auto named = check_signed_package_name(signature->trusted_comment, release.version); !named) {
        return named;
    }
    auto fetched = fetch_https(
        release.package_url, limits,
        [&](std::span<const std::uint8_t> bytes) -> std::expected<void, std::string> {
            // Each piece is hashed before it is written. A failed write becomes the sink's error
            // and ends the transfer with that text.
            verifier->update(bytes);
            return package.write(bytes);
        },
        std::move(ending));
    if (!fetched) {
        return fetched;
    }
    // Runs only after the whole body has arrived. Until it succeeds, the file holds unverified
    // bytes and nothing is installed from it.
    if (auto verified = verifier->finish(); !verified) {
        return std::unexpected("the package is refused: " + verified.error());
    }
    return {};
}

} // namespace

std::expected<std::unique_ptr<HttpsUpdater>, std::string> HttpsUpdater::create(UpdaterSettings settings,
                                                                               HttpsUpdaterOptions options) {
    // The key, the endpoints, the running version and the download folder are checked in that
    // order, and the first failure is returned.
    auto key = parse_minisign_public_key_setting(settings.pubkey);
    if (!key) {
        return std::unexpected("the updater's public key is unusable: " + key.error());
    }
    if (settings.endpoints.empty()) {
        return std::unexpected(std::string("the updater has no release manifest endpoint"));
    }
    auto running = parse_semantic_version(settings.current_version);
    if (!running) {
        return std::unexpected("the running version is not a semantic version: " + running.error());
    }
    if (options.download_folder.empty()) {
        return std::unexpected(std::string("the updater has no download folder"));
    }
    if (!options.install) {
        options.install = install_release_package;
    }
    if (!options.restart) {
        options.restart = prepare_program_restart;
    }
    // Built with new, because the constructor is private and std::make_unique could not reach it.
    return std::unique_ptr<HttpsUpdater>(
        new HttpsUpdater(std::move(settings), std::move(options), *key, std::move(*running)));
}

HttpsUpdater::HttpsUpdater(UpdaterSettings settings, HttpsUpdaterOptions options, MinisignPublicKey key,
                           SemanticVersion running_version)
    : m_settings(std::move(settings)), m_options(std::move(options)), m_key(key),
      m_running_version(std::move(running_version)) {}

UpdateCheck HttpsUpdater::check() {
    // The configuration names one endpoint, and only that one is ever asked.
    auto manifest =
        fetch_https_text(m_settings.endpoints.front(), m_options.manifest_limits, m_options.ending);
    if (!manifest) {
        return UpdaterFailure{std::move(manifest.error())};
    }
    return read_release_manifest(*manifest, m_running_version);
}

std::expected<void, std::string> HttpsUpdater::download_and_install(const Release& release) {
    // The version later names an install folder, so it is checked before any file is made.
    if (!is_installable_version(release.version)) {
        return std::unexpected("the release's version is not a plain semantic version: " + release.version);
    }
    // Each call gets its own download file in the configured folder.
    auto package = PackageDownloadFile::create(m_options.download_folder);
    if (!package) {
        return std::unexpected(std::move(package.error()));
    }
    if (auto downloaded =
            download_verified(m_key, m_options.package_limits, release, *package, m_options.ending);
        !downloaded) {
        return downloaded;
    }
    // The stop may have come as the last bytes arrived: a program that is ending installs nothing.
    if (m_options.ending.stop_requested()) {
        return std::unexpected("the package was downloaded, but not installed: " +
                               std::string(https_fetch_stopped_text));
    }
    // The descriptor stays owned by `package`, which lives until this return, so the installer
    // reads from it without closing it.
    return m_options.install(package->descriptor(), release.version, m_options.ending);
}

std::expected<ProgramRestart, std::string> HttpsUpdater::prepare_restart() {
    return m_options.restart(m_settings.restart_args);
}

UpdaterFactory make_https_updater_factory(UpdaterSettings settings, HttpsUpdaterOptions options) {
    return [settings = std::move(settings), options = std::move(options)](
               std::stop_token ending) -> std::expected<std::unique_ptr<Updater>, std::string> {
        // `options` is a by-value capture in a lambda that is not mutable, so it is copied before
        // the stop token is set. Each updater watches its own stop token, and the captured options
        // stay the same for the next call.
        auto watching = options;
        watching.ending = std::move(ending);
        auto updater = HttpsUpdater::create(settings, std::move(watching));
        if (!updater) {
            return std::unexpected(std::move(updater.error()));
        }
        // Converts to the base pointer the factory's result type holds.
        return std::unique_ptr<Updater>(std::move(*updater));
    };
}

} // namespace webshell
