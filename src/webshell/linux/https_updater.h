#pragma once

#include "webshell/core/semantic_version.h"
#include "webshell/core/services/updater.h"
#include "webshell/core/update/minisign.h"
#include "webshell/core/update/release_manifest.h"
#include "webshell/linux/https_fetch.h"
#include "webshell/linux/package_download_file.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

// The release manifest is small and quick to fetch. A package may take long, but never stalls long, keeps
// an average of 8 KiB a second from its second minute on (a 20 MB package within 45 minutes) and never
// takes more than an hour.
inline HttpsLimits release_manifest_limits() {
    return HttpsLimits{.max_bytes = release_manifest_max_bytes,
                       .connect_timeout = std::chrono::seconds(20),
                       .stall_timeout = std::chrono::seconds(30),
                       .total_timeout = std::chrono::seconds(120)};
}
inline HttpsLimits release_package_limits() {
    return HttpsLimits{.max_bytes = std::uint64_t{1} << 30,
                       .connect_timeout = std::chrono::seconds(20),
                       .stall_timeout = std::chrono::seconds(60),
                       .total_timeout = std::chrono::hours(1),
                       .min_average_bytes_per_second = 8 << 10,
                       .min_average_after = std::chrono::seconds(60)};
}

// The two steps after a verified download, replaceable in tests. The installer is given the verified
// package open (a descriptor it reads from the start and does not close) and the stop of the program's end.
using PackageInstaller = std::function<std::expected<void, std::string>(
    int package, const std::string& version, std::stop_token ending)>;
using ProgramRestarter =
    std::function<std::expected<ProgramRestart, std::string>(const std::vector<std::string>& args)>;

// How an updater reaches the network and the disk, beside its settings.
struct HttpsUpdaterOptions {
    // Where a package is downloaded to before it is verified and installed; made (0700) when missing.
    std::filesystem::path download_folder{};
    HttpsLimits manifest_limits = release_manifest_limits();
    HttpsLimits package_limits = release_package_limits();
    PackageInstaller install{};
    ProgramRestarter restart{};
    // Requested when the program is ending: a check or download in progress gives up, and a package
    // downloaded in the meantime is not installed.
    std::stop_token ending{};
};

// The updater of a program installed per user: the release manifest and the package over HTTPS, the
// package's minisign signature checked as it downloads, then installed beside the running version.
class HttpsUpdater final : public Updater {
public:
    // Fails with a display text when the key is unusable, no endpoint is configured or the running version
    // is not a semantic version. Options without an installer or restarter get the real ones.
    static std::expected<std::unique_ptr<HttpsUpdater>, std::string> create(UpdaterSettings settings,
                                                                            HttpsUpdaterOptions options);

    UpdateCheck check() override;
    std::expected<void, std::string> download_and_install(const Release& release) override;
    std::expected<ProgramRestart, std::string> prepare_restart() override;

private:
    HttpsUpdater(UpdaterSettings settings, HttpsUpdaterOptions options, MinisignPublicKey key,
                 SemanticVersion running_version);

    UpdaterSettings m_settings;
    HttpsUpdaterOptions m_options;
    MinisignPublicKey m_key;
    SemanticVersion m_running_version;
};

// The program's updater factory: each call builds a fresh updater from the same settings, watching the
// stop token it is given.
UpdaterFactory make_https_updater_factory(UpdaterSettings settings, HttpsUpdaterOptions options);

} // namespace webshell
