#pragma once

#include "webshell/core/url.h"

#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace webshell {

// The deep-link (URL scheme) service. Links of the program's schemes reach it as command-line arguments:
// those of this process are its launch URLs, those of a later launch arrive through the single-instance
// hand-over and are reported in a new-URL event.
class DeepLinks {
public:
    // The new-URL event's payload: a JSON array of the URLs' texts, in the order they were given.
    using Listener = std::function<void(const std::string& payload)>;

    DeepLinks(std::vector<std::string> schemes, const std::vector<std::string>& launch_args);

    // The arguments of this process that are URLs of one of the schemes, in command-line order.
    std::expected<std::vector<Url>, std::string> launch_urls() const;

    // Replaces the new-URL listener. Until one is set, new URLs are dropped.
    void listen(Listener listener);

    // Reports the links among a later launch's arguments to the listener; answers whether there were any.
    bool deliver(const std::vector<std::string>& args);

    // The arguments that are URLs of one of the schemes.
    std::vector<Url> links_in(const std::vector<std::string>& args) const;

private:
    std::vector<std::string> m_schemes;
    std::vector<Url> m_launch_urls;
    std::mutex m_mutex;
    Listener m_listener;
};

} // namespace webshell
