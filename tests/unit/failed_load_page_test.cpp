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
        // Failed from a page of the service: the start page checks again and opens the route.
        const webshell::FailedLoad from_service{*url,
                                                webshell::parse_url("https://kestmor.test/chat").value(),
                                                webshell::LoadFailureReason::connection_lost};
        EXPECT_EQ(kestmor::start_page_after_failed_load(from_service, origin), page) << failed;
    }
}

// A load that failed while the start page was shown came right after its check: sent back with the reason
// and no check of its own, the start page would otherwise open the same failing page again, for ever.
TEST(StartPageAfterFailedLoad, FromTheStartPageItCarriesTheReasonAndChecksNoMore) {
    using Reason = webshell::LoadFailureReason;
    struct Case {
        std::string shown;
        Reason reason;
        std::string failed;
        std::string page;
    };
    const std::vector<Case> cases = {
        {"app://localhost/index.html", Reason::connection_lost, "https://kestmor.test/chat",
         "index.html?failed=connection#/chat"},
        {"app://localhost/index.html#/chat/x", Reason::redirect_loop, "https://kestmor.test/chat/x",
         "index.html?failed=redirects#/chat/x"},
        {"app://localhost/index.html?failed=connection#/chat", Reason::other, "https://kestmor.test/a.b",
         "index.html?failed=other#/chat"},
        // Another page of the app, or a page of the service: the start page checks again.
        {"app://localhost/quick.html", Reason::connection_lost, "https://kestmor.test/chat",
         "index.html#/chat"},
        {"app://elsewhere/index.html", Reason::connection_lost, "https://kestmor.test/chat",
         "index.html#/chat"},
        {"https://kestmor.test/index.html", Reason::redirect_loop, "https://kestmor.test/chat",
         "index.html#/chat"},
    };
    for (const auto& c : cases) {
        const webshell::FailedLoad failed{*webshell::parse_url(c.failed), *webshell::parse_url(c.shown),
                                          c.reason};
        EXPECT_EQ(kestmor::start_page_after_failed_load(failed, origin), c.page)
            << c.shown << " " << c.failed;
    }
    // Nothing shown yet (the very first load failed): as from a page of the service.
    EXPECT_EQ(
        kestmor::start_page_after_failed_load({*webshell::parse_url("https://kestmor.test/chat")}, origin),
        "index.html#/chat");
}

TEST(StartPageAfterFailedLoad, AnOriginThatDoesNotParseMatchesNothing) {
    EXPECT_EQ(kestmor::start_page_after_failed_load({*webshell::parse_url("https://kestmor.test/chat")},
                                                    "not a url"),
              std::nullopt);
}

} // namespace
