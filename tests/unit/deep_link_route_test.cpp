#include "lib/deep_link_route.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

std::optional<std::string> route_of(const std::string& link) {
    const auto url = webshell::parse_url(link);
    EXPECT_TRUE(url) << link << ": " << url.error();
    return url ? kestmor::deep_link_route(*url) : std::nullopt;
}

TEST(DeepLinkRoute, LinksGiveTheirRouteOrTheChatPage) {
    struct Case {
        std::string link;
        std::optional<std::string> route;
    };
    const Case cases[] = {
        {"kestmor://chat/new/", "/chat/new"},
        {"kestmor://settings", "/settings"},
        {"kestmor:help", "/help"},            // no host: the path alone
        {"kestmor://chat?id=7#top", "/chat"}, // query and fragment are dropped
        {"kestmor://chat///", "/chat"},       // every trailing slash goes
        {"kestmor://", "/chat"},              // nothing left after the slashes
        {"kestmor:/", "/chat"},
        {"kestmor://a.b/c", "/chat"},                // a dot
        {"kestmor://chat//x", "/chat"},              // a double slash
        {"kestmor://chat/a%20b", "/chat"},           // a percent sign
        {"kestmor://chat/x/../../etc", "/chat/etc"}, // dot segments resolve in the path, below the host
        {"kestmor://ch%2E%2E/x", "/chat"},           // an escaped dot stays escaped in the host
        {"kestmor://ASK", "/ASK"},                   // the host keeps its case
        {"kestmor://Computer/x_y-1", "/Computer/x_y-1"},
        {"KESTMOR://chat", "/chat"}, // the scheme is lower-cased by parsing
        {"https://kestmor.test/chat", std::nullopt},
        {"kestmor-x://chat", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(route_of(c.link), c.route) << c.link;
    }
}

TEST(DeepLinkRoute, RouteIsAtMostTwoHundredBytes) {
    // "/" + host + "/" + path segment: 1 + 10 + 1 + 188 = 200 bytes.
    const std::string host = "abcdefghij";
    const std::string longest = "/" + host + "/" + std::string(188, 'x');
    ASSERT_EQ(longest.size(), 200U);
    EXPECT_EQ(route_of("kestmor://" + host + "/" + std::string(188, 'x')), longest);
    EXPECT_EQ(route_of("kestmor://" + host + "/" + std::string(189, 'x')), "/chat");
    // Trailing slashes are removed before the length is measured.
    EXPECT_EQ(route_of("kestmor://" + host + "/" + std::string(188, 'x') + "////"), longest);
}

} // namespace
