#include "webshell/core/services/deep_links.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace webshell {

DeepLinks::DeepLinks(std::vector<std::string> schemes, const std::vector<std::string>& launch_args)
    : m_schemes(std::move(schemes)) {
    // The program path is no link even if it happened to look like one.
    if (!launch_args.empty()) {
        m_launch_urls = links_in({launch_args.begin() + 1, launch_args.end()});
    }
}

std::expected<std::vector<Url>, std::string> DeepLinks::launch_urls() const {
    return m_launch_urls;
}

void DeepLinks::listen(Listener listener) {
    std::lock_guard lock(m_mutex);
    m_listener = std::move(listener);
}

bool DeepLinks::deliver(const std::vector<std::string>& args) {
    const auto links = links_in(args.empty() ? args : std::vector<std::string>(args.begin() + 1, args.end()));
    if (links.empty()) {
        return false;
    }
    auto payload = nlohmann::json::array();
    for (const auto& link : links) {
        payload.push_back(link.href());
    }
    Listener listener;
    {
        std::lock_guard lock(m_mutex);
        listener = m_listener;
    }
    if (listener) {
        listener(payload.dump());
    }
    return true;
}

std::vector<Url> DeepLinks::links_in(const std::vector<std::string>& args) const {
    std::vector<Url> links;
    for (const auto& arg : args) {
        auto url = parse_url(arg);
        if (url && std::ranges::find(m_schemes, url->scheme()) != m_schemes.end()) {
            links.push_back(std::move(*url));
        }
    }
    return links;
}

} // namespace webshell
