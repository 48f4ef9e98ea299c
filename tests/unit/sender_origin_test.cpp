#include "webshell/core/sender_origin.h"

#include <gtest/gtest.h>

namespace {

struct OriginCase {
    const char* name;
    std::optional<std::string_view> sender;
    std::string_view shown;
    bool same;
};

// A document may call while the view shows an address of its own origin; one that the view is leaving for
// another origin may not.
TEST(SenderOrigin, OnlyADocumentOfTheShownOriginMayCall) {
    const OriginCase cases[] = {
        {"same page", "https://kestmor.test/chat", "https://kestmor.test/chat", true},
        {"another path, query and fragment", "https://kestmor.test/chat", "https://kestmor.test/x?y#z", true},
        {"default port written out", "https://kestmor.test:443/", "https://kestmor.test/chat", true},
        {"the app's own page", "app://localhost/quick.html", "app://localhost/quick.html#x", true},
        {"leaving for the service", "https://other.example/", "https://kestmor.test/chat", false},
        {"leaving a local page", "app://localhost/index.html", "https://kestmor.test/chat", false},
        {"another port", "https://kestmor.test:8443/", "https://kestmor.test/", false},
        {"another scheme", "http://kestmor.test/", "https://kestmor.test/", false},
        {"a subdomain", "https://a.kestmor.test/", "https://kestmor.test/", false},
        {"no address sent", std::nullopt, "https://kestmor.test/", false},
        {"an address that does not parse", "not a url", "https://kestmor.test/", false},
    };
    for (const auto& check : cases) {
        webshell::SenderOriginCheck fresh;
        EXPECT_EQ(fresh.same_origin(check.sender, check.shown), check.same) << check.name;
    }
}

// The check keeps the last parsed origins; a new address on either side must not be answered from them.
TEST(SenderOrigin, ChangedAddressesAreParsedAnew) {
    webshell::SenderOriginCheck check;
    EXPECT_TRUE(check.same_origin("https://kestmor.test/a", "https://kestmor.test/b"));
    EXPECT_FALSE(check.same_origin("https://kestmor.test/a", "https://other.example/"));
    EXPECT_FALSE(check.same_origin("https://other.example/", "https://kestmor.test/b"));
    EXPECT_TRUE(check.same_origin("https://other.example/x", "https://other.example/y"));
}

} // namespace
