/*
 * Checks that launch_page turns the deep links found at start into the start page address. Only
 * the first link counts, and only a first link of the app's own scheme adds a route fragment. A
 * failed lookup of the links gives the plain page.
 */
#include "lib/windows/launch_page.h"

#include <gtest/gtest.h>

namespace {

// Builds the success value that launch_page takes, parsing each text in order.
std::expected<std::vector<webshell::Url>, std::string> urls(std::vector<std::string> texts) {
    std::vector<webshell::Url> parsed;
    for (const auto& text : texts) {
        parsed.push_back(*webshell::parse_url(text));
    }
    return parsed;
}

TEST(LaunchPage, FollowsTheFirstLinkOnly) {
    // An unknown host such as a.b still routes to chat, and a first link of another scheme wins
    // over a kestmor link after it.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "index.html"},
        {{"kestmor://chat/new/"}, "index.html#/chat/new"},
        {{"kestmor://computer"}, "index.html#/computer"},
        {{"kestmor://ask"}, "index.html#/ask"},
        {{"kestmor://a.b/c"}, "index.html#/chat"},
        {{"https://kestmor.test/chat"}, "index.html"},
        {{"https://kestmor.test/chat", "kestmor://settings"}, "index.html"},
        {{"kestmor://settings", "kestmor://chat/x"}, "index.html#/settings"},
    };
    for (const auto& [texts, page] : cases) {
        EXPECT_EQ(kestmor::launch_page(urls(texts)), page) << (texts.empty() ? "(none)" : texts.front());
    }
}

TEST(LaunchPage, AFailedLookupGivesThePlainStartPage) {
    EXPECT_EQ(kestmor::launch_page(std::unexpected(std::string("no deep-link service"))), "index.html");
}

} // namespace
