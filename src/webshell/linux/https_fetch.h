#pragma once

#include "webshell/core/services/updater.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

namespace webshell {

// What one HTTPS transfer may take. Certificates are always checked against the system's trust store;
// only a test names another bundle of trust anchors.
struct HttpsLimits {
    // The largest body accepted; a larger one fails as soon as it is known to be larger.
    std::uint64_t max_bytes = 0;
    std::chrono::seconds connect_timeout{20};
    // A transfer that moves less than one byte a second for this long has stalled and fails.
    std::chrono::seconds stall_timeout{30};
    // The whole transfer; zero for no limit beyond the stall timeout.
    std::chrono::seconds total_timeout{0};
    // A transfer that, once `min_average_after` has passed since it started, has received less than this
    // many bytes a second on average is too slow and fails (a server that trickles a few bytes a second
    // never stalls); zero for no such bound.
    std::uint64_t min_average_bytes_per_second = 0;
    std::chrono::seconds min_average_after{0};
    // Trust anchors in place of the system's (PEM); empty for the system's.
    std::filesystem::path ca_bundle{};
};

// Receives the body in pieces as it arrives; an error ends the transfer with that error.
using HttpsBodySink = std::function<std::expected<void, std::string>(std::span<const std::uint8_t>)>;

// Why a transfer ended when `stop` was requested.
inline constexpr std::string_view https_fetch_stopped_text = "the program is ending";
// What the error of a transfer that was too slow on average begins its reason with.
inline constexpr std::string_view https_fetch_too_slow_text = update_download_too_slow_text;

// Fetches an https URL with GET, following redirects only to https URLs. Only a final status of 200 to 299
// is a success; every failure is a display text that names the URL. Blocks until the transfer ends: never
// call it on the main thread. Once `stop` is requested the transfer ends within about a second, also while
// the server sends nothing, and the sink gets no further bytes.
std::expected<void, std::string> fetch_https(const std::string& url, const HttpsLimits& limits,
                                             const HttpsBodySink& sink, std::stop_token stop = {});

// Fetches an https URL's whole body as text.
std::expected<std::string, std::string> fetch_https_text(const std::string& url, const HttpsLimits& limits,
                                                         std::stop_token stop = {});

} // namespace webshell
