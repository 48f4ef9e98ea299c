#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace webshell {

// What the updater is built from: the release-manifest endpoints, the minisign public key as configured
// (base64 of the whole public-key file, comment line included), the running program's version and the
// command line to restart with.
struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;
    std::string current_version;
    std::vector<std::string> restart_args;
};

// The three answers of a check.
struct NoRelease {};
struct Release {
    std::string version;
    // The package for this platform and the full text of its minisign signature file, from the manifest.
    std::string package_url;
    std::string signature;
};
struct UpdaterFailure {
    std::string display_text;
};

// What the display text of a failed download and install holds when the package came in too slowly on
// average (a server that trickles a few bytes a second would otherwise keep the install going for ever):
// the user is told so in their language.
inline constexpr std::string_view update_download_too_slow_text = "the download is too slow";

inline bool is_too_slow_download(std::string_view display_text) {
    return display_text.find(update_download_too_slow_text) != std::string_view::npos;
}
using UpdateCheck = std::variant<NoRelease, Release, UpdaterFailure>;

// Starts the installed version in place of this process. Called on the main thread once the program has
// ended in order (App::restart); answers only when the new version cannot be started, with a text.
using ProgramRestart = std::function<std::string()>;

// The program's own updates. check and download_and_install may take long (the network, unpacking): run them
// on a blocking thread of the async runtime, never on the main thread.
class Updater {
public:
    virtual ~Updater() = default;
    // Fetches the release manifest; only a version higher than the running one is a release.
    virtual UpdateCheck check() = 0;
    // Downloads the release's package, verifies its signature with the configured key and installs it
    // beside the running version; an error is a display text, and leaves the running version as it was.
    virtual std::expected<void, std::string> download_and_install(const Release& release) = 0;
    // Readies the start of the installed version in place of this process; the step is carried out once the
    // program has ended in order. Fails with a display text when no installed version can be started.
    virtual std::expected<ProgramRestart, std::string> prepare_restart() = 0;
};

// Builds an updater; fails with a display text. Once `ending` is requested (the program is ending), the
// updater's check and download give up soon with a display text that says so, and nothing is installed.
using UpdaterFactory =
    std::function<std::expected<std::unique_ptr<Updater>, std::string>(std::stop_token ending)>;

} // namespace webshell
