#include "webshell/core/sender_origin.h"

#include "webshell/core/url.h"

namespace webshell {
namespace {

// Scheme, host and port in one text. A URL of a scheme without a host (about:blank, data:) has only its
// scheme, so two such documents count as the same origin, which grants nothing: no grant names them.
std::optional<std::string> origin_key(std::string_view text) {
    const auto url = parse_url(text);
    if (!url) {
        return std::nullopt;
    }
    std::string key = url->scheme();
    key += "://";
    if (url->host_record()) {
        key += *url->host_record();
    }
    if (url->port_number()) {
        key += ':' + std::to_string(*url->port_number());
    }
    return key;
}

} // namespace

const std::optional<std::string>& SenderOriginCheck::origin_of(Parsed& cache, std::string_view url) {
    if (!cache.filled || cache.text != url) {
        cache.text = std::string(url);
        cache.origin = origin_key(url);
        cache.filled = true;
    }
    return cache.origin;
}

bool SenderOriginCheck::same_origin(std::optional<std::string_view> sender_document,
                                    std::string_view current_url) {
    if (!sender_document) {
        return false;
    }
    const auto& sender = origin_of(m_sender, *sender_document);
    const auto& current = origin_of(m_current, current_url);
    return sender && current && *sender == *current;
}

} // namespace webshell
