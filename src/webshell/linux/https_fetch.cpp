/*
 * Runs one blocking libcurl GET limited to https and streams the body to a caller's sink. The
 * callbacks share a Transfer on the caller's stack. receive_body checks stop, status, size and the
 * sink for each piece. watch_transfer checks stop and the average speed between pieces. Whichever
 * refuses first records its reason in `refusal`, and after curl_easy_perform returns that reason
 * wins over libcurl's result code. Otherwise the result code is mapped to a display text.
 * fetch_https_text is built on fetch_https and appends every piece to a string.
 */
#include "webshell/linux/https_fetch.h"

#include <chrono>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <optional>

namespace webshell {
namespace {

// Lets unique_ptr call curl_easy_cleanup, so the handle is released on every return path of
// fetch_https.
struct CurlCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

// Where a transfer stands, seen from libcurl's callbacks.
struct Transfer {
    // Kept so the write callback can ask libcurl for the response status while the body arrives.
    CURL* handle = nullptr;
    const HttpsLimits* limits = nullptr;
    const HttpsBodySink* sink = nullptr;
    std::stop_token stop;
    std::uint64_t received = 0;
    // Set when the Transfer is built, before the connection is made, so the average in too_slow
    // counts connection time too.
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    // Why the body was refused, when it was refused by us rather than by libcurl.
    std::optional<std::string> refusal{};
};

bool is_success(long status) {
    return status >= 200 && status <= 299;
}

// Returning anything other than `bytes` (here 0) makes libcurl abort with a write error. The
// reason set just before lets fetch_https report that reason instead of the write error.
std::size_t receive_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    // Checked here as well as in the progress callback, so that no byte reaches the sink after the stop.
    if (transfer.stop.stop_requested()) {
        transfer.refusal = std::string(https_fetch_stopped_text);
        return 0;
    }
    // The body of a failure is of no interest: stop at its first byte, the status says enough.
    long status = 0;
    curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
    if (!is_success(status)) {
        transfer.refusal = "the server answered " + std::to_string(status);
        return 0;
    }
    // Counted before the check, so a piece that crosses the limit is refused whole: with max_bytes
    // 100 and 60 bytes received, a 50-byte piece makes 110 and none of it reaches the sink.
    transfer.received += bytes;
    if (transfer.received > transfer.limits->max_bytes) {
        transfer.refusal =
            "the answer is larger than " + std::to_string(transfer.limits->max_bytes) + " bytes";
        return 0;
    }
    if (auto taken = (*transfer.sink)(std::span(reinterpret_cast<const std::uint8_t*>(data), bytes));
        !taken) {
        transfer.refusal = std::move(taken.error());
        return 0;
    }
    return bytes;
}

// The refusal of a transfer that has been too slow on average, if it has.
std::optional<std::string> too_slow(const Transfer& transfer) {
    const auto& limits = *transfer.limits;
    if (limits.min_average_bytes_per_second == 0) {
        return std::nullopt;
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - transfer.started);
    // Whole seconds only: with min_average_after at 60 s, 59.9 s truncates to 59 and no check is
    // made yet. The count guard keeps `needed` from being 0 when min_average_after is zero.
    if (elapsed < limits.min_average_after || elapsed.count() <= 0) {
        return std::nullopt;
    }
    // At 8192 bytes a second after 90 s, needed is 737280, so a transfer with 700000 bytes so far
    // is refused.
    const auto needed = limits.min_average_bytes_per_second * static_cast<std::uint64_t>(elapsed.count());
    if (transfer.received >= needed) {
        return std::nullopt;
    }
    return std::string(https_fetch_too_slow_text) + ": " + std::to_string(transfer.received) + " bytes in " +
           std::to_string(elapsed.count()) + " s, less than " +
           std::to_string(limits.min_average_bytes_per_second) + " bytes a second";
}

// libcurl calls this several times a second while data moves and about once a second while the server
// sends nothing; a non-zero answer aborts the transfer.
int watch_transfer(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.stop.stop_requested()) {
        transfer.refusal = std::string(https_fetch_stopped_text);
        return 1;
    }
    if (auto slow = too_slow(transfer)) {
        transfer.refusal = std::move(slow);
        return 1;
    }
    return 0;
}

// Runs curl_global_init once per process, even when the first fetches start on several threads at
// the same time.
void initialise_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

std::expected<void, std::string> fetch_https(const std::string& url, const HttpsLimits& limits,
                                             const HttpsBodySink& sink, std::stop_token stop) {
    initialise_curl_once();
    const auto failed = [&url](const std::string& why) {
        return std::unexpected("fetching " + url + " failed: " + why);
    };
    // A stop that was already requested fails before any handle or connection is made.
    if (stop.stop_requested()) {
        return failed(std::string(https_fetch_stopped_text));
    }
    CurlHandle handle(curl_easy_init());
    if (!handle) {
        return failed("the transfer could not be set up");
    }
    CURL* const curl = handle.get();
    // The Transfer must outlive curl_easy_perform, because both callbacks reach it through the
    // addresses given to WRITEDATA and XFERINFODATA.
    Transfer transfer{.handle = curl, .limits = &limits, .sink = &sink, .stop = std::move(stop)};
    // libcurl writes its detailed failure text here. It stays empty when libcurl leaves it
    // untouched, and the fallback below handles that case.
    char error_text[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Restricts the first URL and, with the redirect option, every redirect target to https. A
    // violation ends as CURLE_UNSUPPORTED_PROTOCOL, which is mapped below.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!limits.ca_bundle.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, limits.ca_bundle.c_str());
    }
    // Several transfers run at once on worker threads: no signals, and the timeouts use no alarm().
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect_timeout.count()));
    // With a limit of 1, moving less than one byte a second for stall_timeout seconds ends the
    // transfer as CURLE_OPERATION_TIMEDOUT.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(limits.total_timeout.count()));
    // Refuses early a body whose announced size exceeds the limit. The count in receive_body
    // covers bodies whose size is not announced.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receive_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, watch_transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    // libcurl calls the transfer-info callback only while progress is on. Without this line,
    // watch_transfer would never run, and neither the stop nor the speed would be checked while
    // the server is silent.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);

    const CURLcode result = curl_easy_perform(curl);
    // Checked first: a callback refusal surfaces from libcurl only as a write or abort error,
    // which would hide the real reason.
    if (transfer.refusal) {
        return failed(*transfer.refusal);
    }
    if (result == CURLE_FILESIZE_EXCEEDED) {
        return failed("the answer is larger than " + std::to_string(limits.max_bytes) + " bytes");
    }
    if (result == CURLE_UNSUPPORTED_PROTOCOL) {
        return failed("it is not https, or it redirects to an address that is not https");
    }
    // Covers the stall limit and the total limit, which both end with this code.
    if (result == CURLE_OPERATION_TIMEDOUT) {
        return failed("the server stalled or did not answer in time");
    }
    if (result != CURLE_OK) {
        return failed(error_text[0] != '\0' ? std::string(error_text)
                                            : std::string(curl_easy_strerror(result)));
    }
    // A successful transfer with an empty body never calls receive_body, so the status is checked
    // again here. A 404 with no body is refused at this point.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (!is_success(status)) {
        return failed("the server answered " + std::to_string(status));
    }
    return {};
}

std::expected<std::string, std::string> fetch_https_text(const std::string& url, const HttpsLimits& limits,
                                                         std::stop_token stop) {
    // The sink never refuses, so only max_bytes bounds how large `body` can grow.
    std::string body;
    auto fetched = fetch_https(
        url, limits,
        [&body](std::span<const std::uint8_t> bytes) {
            body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            return std::expected<void, std::string>();
        },
        std::move(stop));
    if (!fetched) {
        return std::unexpected(std::move(fetched.error()));
    }
    return body;
}

} // namespace webshell
