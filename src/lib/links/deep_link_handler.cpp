#include "lib/links/deep_link_handler.h"

#include "computer/computer_window.h"
#include "lib/deep_link_route.h"
#include "lib/quick/quick_window.h"
#include "lib/service_origin.h"
#include "lib/windows/main_window.h"
#include "webshell/core/url.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace kestmor {
namespace {

constexpr std::string_view own_scheme = "kestmor";

// Every element parsed, or none when one of them (or the payload itself) is not what the event carries.
std::optional<std::vector<webshell::Url>> links_of(std::string_view payload) {
    // No exceptions: a payload that does not parse is discarded, never thrown across the listener.
    const auto json = nlohmann::json::parse(payload, nullptr, false);
    if (json.is_discarded() || !json.is_array()) {
        return std::nullopt;
    }
    std::vector<webshell::Url> urls;
    urls.reserve(json.size());
    for (const auto& element : json) {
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

} // namespace

void handle_deep_link(webshell::App& app, const webshell::Url& url) {
    if (url.scheme() == own_scheme && url.host_record() == "ask") {
        show_quick_window(app);
        return;
    }
    if (url.scheme() == own_scheme && url.host_record() == "computer") {
        open_computer_window(app);
        return;
    }
    if (const auto route = deep_link_route(url)) {
        std::string target(service_origin(app));
        target += *route;
        open_in_main(app, target);
    }
}

void handle_deep_link_event(webshell::App& app, std::string_view payload) {
    const auto urls = links_of(payload);
    if (!urls) {
        return;
    }
    for (const auto& url : *urls) {
        handle_deep_link(app, url);
    }
}

} // namespace kestmor
