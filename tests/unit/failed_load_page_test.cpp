#include "lib/windows/failed_load_page.h"

#include <gtest/gtest.h>

namespace {

constexpr std::string_view origin = "https://kestmor.test";

TEST(StartPageAfterFailedLoad, KeepsTheRouteOfAServicePage) {
    const std::string long_route = "/" + std::string(199, 'a');
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"https://kestmor.test/chat/x", "index.html#/chat/x"},
        {"https://kestmor.test/chat", "index.html#/chat"},
        {"https://kestmor.test/chat/abc-1_2/", "index.html#/chat/abc-1_2/"},
        {"https://KESTMOR.test:443/Chat/X", "index.html#/Chat/X"},
        // Query and fragment are not part of a route.
        {"https://kestmor.test/chat/x?model=fast#end", "index.html#/chat/x"},
        {"https://kestmor.test" + long_route, "index.html#" + long_route},
        // The root is a valid route by the shared rule; the start page's own rule turns it into the chat.
        {"https://kestmor.test/", "index.html#/"},
        {"https://kestmor.test", "index.html#/"},
        // Paths that are no valid route: the chat page.
        {"https://kestmor.test" + long_route + "a", "index.html#/chat"},
        {"https://kestmor.test/chat//x", "index.html#/chat"},
        {"https://kestmor.test/a.b", "index.html#/chat"},
        {"https://kestmor.test/chat/a%20b", "index.html#/chat"},
        {"https://kestmor.test/ch%C3%A4t", "index.html#/chat"},
        // Other origins keep the engine's error page.
        {"http://kestmor.test/chat", std::nullopt},
        {"https://kestmor.test:8443/chat", std::nullopt},
        {"https://www.kestmor.test/chat", std::nullopt},
        {"https://kestmor.test.example/chat", std::nullopt},
        {"https://example.com/chat", std::nullopt},
        {"app://localhost/index.html", std::nullopt},
        {"about:blank", std::nullopt},
    };
    for (const auto& [failed, page] : cases) {
        const auto url = webshell::parse_url(failed);
        ASSERT_TRUE(url) << failed;
        EXPECT_EQ(kestmor::start_page_after_failed_load(*url, origin), page) << failed;
    }
}

TEST(StartPageAfterFailedLoad, AnOriginThatDoesNotParseMatchesNothing) {
    EXPECT_EQ(
        kestmor::start_page_after_failed_load(*webshell::parse_url("https://kestmor.test/chat"), "not a url"),
        std::nullopt);
}

} // namespace
