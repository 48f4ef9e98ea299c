#include "shared/data_url.h"

#include "webshell/core/base64.h"

namespace kestmor {

std::string data_url(std::string_view mime, std::span<const std::uint8_t> bytes) {
    constexpr std::string_view scheme = "data:";
    constexpr std::string_view encoding = ";base64,";
    std::string url;
    // Reserves the full length of the result before appending, so the base64 text of a large shot
    // is written without the string growing step by step.
    url.reserve(scheme.size() + mime.size() + encoding.size() + webshell::base64_encoded_size(bytes.size()));
    url.append(scheme).append(mime).append(encoding);
    webshell::base64_append(url, bytes);
    return url;
}

} // namespace kestmor
