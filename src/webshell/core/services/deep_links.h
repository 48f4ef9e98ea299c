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
// hand-over and are reported in a new-URL event. An argument is a link when its bytes begin with one of
// the schemes followed by ":" (case-sensitive), the same test by which the program decides that a later
// launch is a link's and not a request for its window; whether the rest is a valid URL is left to whoever
// acts on the link.
class DeepLinks {
public:
    // The new-URL event's payload: a JSON array of the links' texts, in the order they were given.
    using Listener = std::function<void(const std::string& payload)>;

    DeepLinks(std::vector<std::string> schemes, const std::vector<std::string>& launch_args);

    // The links among this process's arguments (the program path left out), parsed, in command-line order.
    // An error when one of them is not valid UTF-8 or not a valid URL.
    std::expected<std::vector<Url>, std::string> launch_urls() const;

    // Replaces the new-URL listener. Until one is set, new URLs are dropped.
    void listen(Listener listener);

    // Reports the links among a later launch's arguments (every one of them, the first included) to the
    // listener. Arguments that are not valid UTF-8 cannot be put into the payload: such a launch reports
    // nothing and says so on standard error.
    void deliver(const std::vector<std::string>& args);

    // The arguments that are links, in order.
    std::vector<std::string> links_in(const std::vector<std::string>& args) const;

private:
    std::vector<std::string> m_schemes;
    std::expected<std::vector<Url>, std::string> m_launch_urls;
    std::mutex m_mutex;
    Listener m_listener;
};

} // namespace webshell
