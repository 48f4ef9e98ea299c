#include "lib/links/deep_link_payload.h"

#include "webshell/core/json_text.h"

namespace kestmor {

std::optional<std::vector<webshell::Url>> deep_link_urls(std::string_view payload) {
    // No exceptions: a payload that does not parse is discarded, never thrown across the listener.
    const auto json = webshell::parse_json(payload);
    if (!json || !json->is_array()) {
        return std::nullopt;
    }
    std::vector<webshell::Url> urls;
    urls.reserve(json->size());
    for (const auto& element : *json) {
        if (!element.is_string()) {
            return std::nullopt;
        }
        auto url = webshell::parse_url(element.get_ref<const std::string&>());
        if (!url) {
            return std::nullopt;
        }
        urls.push_back(std::move(*url));
    }
    return urls;
}

} // namespace kestmor
