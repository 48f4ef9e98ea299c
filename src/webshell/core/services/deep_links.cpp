/*
 * Picks links of the configured schemes out of command lines and passes a later launch's links to
 * a listener. The constructor parses this process's own links once, through links_in and
 * parse_links, and keeps either the URLs or the error for launch_urls. deliver filters a later
 * launch's arguments the same way and passes them as JSON to the listener that listen last set.
 * m_mutex guards only the listener.
 */
#include "webshell/core/services/deep_links.h"

#include "webshell/core/diagnostics.h"
#include "webshell/core/percent_encoding.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace webshell {
namespace {

std::expected<std::vector<Url>, std::string> parse_links(const std::vector<std::string>& links) {
    std::vector<Url> urls;
    for (const auto& link : links) {
        if (!is_well_formed_utf8(link)) {
            // One bad link fails the whole list, and the good links before it are discarded too.
            return std::unexpected("a launch link is not valid UTF-8; starting without it");
        }
        auto url = parse_url(link);
        if (!url) {
            return std::unexpected("a launch link is not a valid URL (" + url.error() +
                                   "); starting without it");
        }
        urls.push_back(std::move(*url));
    }
    return urls;
}

} // namespace

DeepLinks::DeepLinks(std::vector<std::string> schemes, const std::vector<std::string>& launch_args)
    : m_schemes(std::move(schemes)) {
    // The program path is no link even if it happened to look like one.
    m_launch_urls = parse_links(
        links_in(launch_args.empty() ? launch_args
                                     : std::vector<std::string>(launch_args.begin() + 1, launch_args.end())));
    if (!m_launch_urls) {
        // The error is also kept in m_launch_urls, so launch_urls returns it as well.
        report(m_launch_urls.error());
    }
}

std::expected<std::vector<Url>, std::string> DeepLinks::launch_urls() const {
    return m_launch_urls;
}

void DeepLinks::listen(Listener listener) {
    std::lock_guard lock(m_mutex);
    m_listener = std::move(listener);
}

void DeepLinks::deliver(const std::vector<std::string>& args) {
    const auto links = links_in(args);
    if (links.empty()) {
        return;
    }
    // Checked before building the JSON, since nlohmann's dump throws on invalid UTF-8 by default.
    if (!std::ranges::all_of(links, [](const std::string& link) { return is_well_formed_utf8(link); })) {
        report("a later launch's link is not valid UTF-8; its links are dropped");
        return;
    }
    Listener listener;
    {
        std::lock_guard lock(m_mutex);
        // A copy is taken so that the listener runs without m_mutex held; a listener that calls
        // listen does not deadlock.
        listener = m_listener;
    }
    if (listener) {
        listener(nlohmann::json(links).dump());
    }
}

std::vector<std::string> DeepLinks::links_in(const std::vector<std::string>& args) const {
    std::vector<std::string> links;
    for (const auto& arg : args) {
        const bool is_link = std::ranges::any_of(m_schemes, [&](const std::string& scheme) {
            // The size test keeps arg[scheme.size()] in range. With the scheme "demo", "demo:x" is
            // a link, but "demo" and "demox:y" are not.
            return arg.size() > scheme.size() && arg.starts_with(scheme) && arg[scheme.size()] == ':';
        });
        if (is_link) {
            links.push_back(arg);
        }
    }
    return links;
}

} // namespace webshell
