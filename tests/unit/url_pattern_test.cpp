#include "webshell/core/url_pattern.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using webshell::compile_url_pattern;
using webshell::UrlComponent;

struct CompiledCase {
    std::string source;
    // protocol, username, password, hostname, port, pathname, search, hash
    std::vector<std::string> components;
};

TEST(UrlPattern, CompilesToCanonicalComponents) {
    const std::vector<CompiledCase> cases = {
        {"https://kestmor.test/*", {"https", "*", "*", "kestmor.test", "", "/*", "*", "*"}},
        // A missing, empty or "/" pathname, search and hash read as "*".
        {"https://kestmor.test", {"https", "*", "*", "kestmor.test", "", "*", "*", "*"}},
        {"https://kestmor.test/", {"https", "*", "*", "kestmor.test", "", "*", "*", "*"}},
        {"https://kestmor.test/?#", {"https", "*", "*", "kestmor.test", "", "*", "*", "*"}},
        {"https://kestmor.test/chat?a=1#top", {"https", "*", "*", "kestmor.test", "", "/chat", "a=1", "top"}},
        // Canonical forms: the scheme and a special host in lower case, the default port dropped, text
        // percent-encoded the way the URL parser writes it.
        {"HTTPS://KESTMOR.Test:443/a b", {"https", "*", "*", "kestmor.test", "", "/a%20b", "*", "*"}},
        {"https://kestmor.test:08443/*", {"https", "*", "*", "kestmor.test", "8443", "/*", "*", "*"}},
        {"https://b\xC3\xBC"
         "cher.test/*",
         {"https", "*", "*", "xn--bcher-kva.test", "", "/*", "*", "*"}},
        {"https://127.1/*", {"https", "*", "*", "127.0.0.1", "", "/*", "*", "*"}},
        {"https://us er:%70w@kestmor.test/*",
         {"https", "us%20er", "%70w", "kestmor.test", "", "/*", "*", "*"}},
        {"*://*.kestmor.test:*/*", {"*", "*", "*", "*.kestmor.test", "*", "/*", "*", "*"}},
        {"https://Api-*.Kestmor.test/*", {"https", "*", "*", "api-*.kestmor.test", "", "/*", "*", "*"}},
        // An escaped pattern character is plain text.
        {"https://kestmor.test/a\\*b", {"https", "*", "*", "kestmor.test", "", "/a\\*b", "*", "*"}},
        {"https://kestmor.test/#a#b", {"https", "*", "*", "kestmor.test", "", "*", "*", "a#b"}},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.source);
        const auto pattern = compile_url_pattern(test_case.source);
        ASSERT_TRUE(pattern) << pattern.error();
        EXPECT_EQ(pattern->source(), test_case.source);
        for (std::size_t index = 0; index < webshell::url_component_count; ++index) {
            EXPECT_EQ(pattern->component(UrlComponent(index)), test_case.components[index])
                << "component " << index;
        }
    }
}

TEST(UrlPattern, RefusesSyntaxItDoesNotSupport) {
    const std::vector<std::string> sources = {
        "",
        "/chat/*",                      // no protocol (the standard needs a base URL)
        "https:kestmor.test/*",         // no "//"
        "mailto:*",                     // no "//"
        "https://kestmor.test/:id",     // named group
        "https://:sub.kestmor.test/*",  // named group in the host
        "https://kestmor.test/(\\d+)",  // regular-expression group
        "https://kestmor.test/*?",      // "?" after a wildcard is a modifier
        "https://kestmor.test/a/*+",    // modifier
        "https://kestmor.test/{a}?",    // group in braces
        "https://kestmor.test/a\\",     // dangling escape
        "https://kestmor.test/a\\?b",   // escaped delimiter
        "https://kestmor.test/?a?b",    // "?" inside the search
        "https://[::1]/*",              // IPv6 host
        "https:///*",                   // no host for a special scheme
        "https://kestmor.test:65536/*", // port out of range
        "https://kestmor.test:8a/*",    // port that is not a number
        "https://kest mor.test/*",      // host the URL parser refuses
        "https://kestmor.test/a/../b",  // dot segment the parser would fold away
        "https://kestmor.test/a/%2E/b", // the same, percent-encoded
        "https://kestmor.test/a\\\\b",  // backslash in a special path
        "ht_tps://kestmor.test/*",      // not a scheme
        "://kestmor.test/*",            // empty protocol
        "*://Kestmor.test/*",           // case of a host whose parser is not known
    };
    for (const auto& source : sources) {
        EXPECT_FALSE(compile_url_pattern(source)) << source;
    }
}

struct MatchCase {
    std::string pattern;
    std::string url;
    bool matches;
};

TEST(UrlPattern, MatchesUrlsComponentByComponent) {
    const std::string service = "https://kestmor.test/*";
    const std::vector<MatchCase> cases = {
        {service, "https://kestmor.test/", true},
        {service, "https://kestmor.test", true},
        {service, "https://kestmor.test/chat/abc?x=1&y=2#frag", true},
        {service, "https://KESTMOR.test:443/chat", true},
        {service, "https://user:pw@kestmor.test/chat", true},
        {service, "https://kestmor.test:8443/chat", false},
        {service, "http://kestmor.test/chat", false},
        {service, "wss://kestmor.test/chat", false},
        {service, "https://sub.kestmor.test/chat", false},
        {service, "https://kestmor.test.evil.test/chat", false},
        {service, "https://evilkestmor.test/chat", false},
        {service, "https://kestmor.test./chat", false},
        {service, "app://localhost/index.html", false},
        {"https://kestmor.test/chat", "https://kestmor.test/chat?q#f", true},
        {"https://kestmor.test/chat", "https://kestmor.test/chat/", false},
        {"https://kestmor.test/chat?a=1", "https://kestmor.test/chat?a=1", true},
        {"https://kestmor.test/chat?a=1", "https://kestmor.test/chat?a=2", false},
        {"https://kestmor.test/chat?a=1", "https://kestmor.test/chat", false},
        {"https://kestmor.test/a b", "https://kestmor.test/a%20b", true},
        {"https://*.kestmor.test/*", "https://a.b.kestmor.test/x", true},
        {"https://*.kestmor.test/*", "https://kestmor.test/x", false},
        {"https://kestmor.test/a*b*c", "https://kestmor.test/abc", true},
        {"https://kestmor.test/a*b*c", "https://kestmor.test/a-b-b-c", true},
        {"https://kestmor.test/a*b*c", "https://kestmor.test/a-c-b", false},
        {"https://kestmor.test/a*b*c", "https://kestmor.test/a-b-c/d", false},
        {"https://kestmor.test:*/*", "https://kestmor.test:8443/x", true},
        {"https://kestmor.test:8443/*", "https://kestmor.test/x", false},
        {"https://u:%70@kestmor.test/*", "https://u:%70@kestmor.test/", true},
        {"https://u:%70@kestmor.test/*", "https://u@kestmor.test/", false},
        {"https://kestmor.test/#top", "https://kestmor.test/x#top", true},
        {"https://kestmor.test/#top", "https://kestmor.test/x#bottom", false},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.pattern + " against " + test_case.url);
        const auto pattern = compile_url_pattern(test_case.pattern);
        ASSERT_TRUE(pattern) << pattern.error();
        const auto url = webshell::parse_url(test_case.url);
        ASSERT_TRUE(url) << url.error();
        EXPECT_EQ(pattern->matches(*url), test_case.matches);
    }
}

} // namespace
