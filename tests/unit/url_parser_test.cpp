#include "webshell/core/url.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace {

using webshell::parse_url;
using webshell::Url;

// Cases of the shared web-platform-tests data that this parser is known not to meet, keyed by input, each
// with the reason. Empty: every case passes.
const std::map<std::string, std::string, std::less<>> excluded_cases = {};

nlohmann::json load_test_data() {
    std::ifstream file(KESTMOR_TESTDATA_DIR "/wpt/url/urltestdata.json");
    if (!file) {
        return nullptr;
    }
    return nlohmann::json::parse(file);
}

// Every difference between what the case expects and what the parser produced, one line each.
std::string check_case(const nlohmann::json& test_case) {
    const auto input = test_case.at("input").get<std::string>();
    std::expected<Url, std::string> base = std::unexpected("no base");
    const bool has_base = !test_case.at("base").is_null();
    if (has_base) {
        base = parse_url(test_case.at("base").get<std::string>());
    }
    const bool expect_failure = test_case.value("failure", false);
    if (has_base && !base) {
        return expect_failure ? "" : "the base does not parse: " + base.error() + "\n";
    }
    const auto url = parse_url(input, has_base ? &*base : nullptr);
    if (expect_failure) {
        return url ? "parsed as " + url->href() + " but should fail\n" : "";
    }
    if (!url) {
        return "failed (" + url.error() + ") but should parse as " + test_case.at("href").get<std::string>() +
               "\n";
    }
    const std::map<std::string, std::string> actual = {
        {"href", url->href()},         {"protocol", url->protocol()}, {"username", url->username()},
        {"password", url->password()}, {"host", url->host()},         {"hostname", url->hostname()},
        {"port", url->port()},         {"pathname", url->pathname()}, {"search", url->search()},
        {"hash", url->hash()},         {"origin", url->origin()},
    };
    std::string differences;
    for (const auto& [field, value] : actual) {
        if (test_case.contains(field) && test_case.at(field).get<std::string>() != value) {
            differences += field + ": expected \"" + test_case.at(field).get<std::string>() + "\", got \"" +
                           value + "\"\n";
        }
    }
    return differences;
}

TEST(UrlWpt, EveryCaseOfTheSharedDataParsesAsExpected) {
    const auto data = load_test_data();
    ASSERT_TRUE(data.is_array()) << "urltestdata.json is missing from the test data";
    int total = 0;
    int passed = 0;
    int excluded = 0;
    for (const auto& test_case : data) {
        if (!test_case.is_object()) {
            continue; // a section comment
        }
        ++total;
        const auto input = test_case.at("input").get<std::string>();
        if (excluded_cases.contains(input)) {
            ++excluded;
            continue;
        }
        const auto differences = check_case(test_case);
        if (differences.empty()) {
            ++passed;
        } else {
            ADD_FAILURE() << "input \"" << input << "\" base " << test_case.at("base").dump() << ":\n"
                          << differences;
        }
    }
    std::cout << "WPT urltestdata: " << passed << " passed / " << total << " total / " << excluded
              << " excluded\n";
    EXPECT_EQ(passed + excluded, total);
    EXPECT_GT(total, 800) << "the data file looks truncated";
}

// Input is bytes from outside (command lines, desktop links), so ill-formed UTF-8 must be read as U+FFFD
// rather than passed through.
TEST(UrlParser, IllFormedUtf8CountsAsReplacementCharacter) {
    const auto url = parse_url("https://x/a\xFF\xC3?\xE2\x82#\x80");
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->href(), "https://x/a%EF%BF%BD%EF%BF%BD?%EF%BF%BD#%EF%BF%BD");
    EXPECT_FALSE(parse_url("https://a\xFF.example/"));
}

TEST(UrlParser, InternationalHostsMapPerLabel) {
    struct Case {
        const char* input;
        const char* hostname;
    };
    const Case cases[] = {
        {"https://e\xCC\x81.example/", "xn--9ca.example"},          // decomposed input is normalized first
        {"https://\xC3\xA9.A--B.example/", "xn--9ca.a--b.example"}, // ASCII labels are only lower-cased
        {"https://B\xC3\xBC"
         "cher.de/",
         "xn--bcher-kva.de"},
        {"https://\xE2\x98\x83.com/", "xn--n3h.com"}, // valid in UTS #46 though IDNA2008 disallows it
    };
    for (const auto& c : cases) {
        const auto url = parse_url(c.input);
        ASSERT_TRUE(url) << c.input << ": " << url.error();
        EXPECT_EQ(url->hostname(), c.hostname) << c.input;
    }
}

// Where libidn2 is stricter than the URL standard (here the hyphen rule that the standard turns off), the
// parse fails and says why instead of guessing a host.
TEST(UrlParser, HostThatIdnaCannotMapFailsWithReason) {
    const auto url = parse_url("https://ab--\xC3\xA9.example/");
    ASSERT_FALSE(url);
    EXPECT_NE(url.error().find("IDNA"), std::string::npos) << url.error();
}

TEST(UrlParser, RecordKeepsComponentsApartFromTheirTextForms) {
    const auto web = parse_url("HTTPS://[0:0::1]:443/a/../b/?#");
    ASSERT_TRUE(web) << web.error();
    EXPECT_EQ(web->scheme(), "https");
    EXPECT_EQ(web->host_record(), "[::1]");
    EXPECT_EQ(web->port_number(), std::nullopt);
    EXPECT_EQ(web->path_segments(), (std::vector<std::string>{"b", ""}));
    EXPECT_EQ(web->query(), "");
    EXPECT_EQ(web->search(), "");
    EXPECT_EQ(web->origin(), "https://[::1]");

    const auto opaque = parse_url("kestmor:help");
    ASSERT_TRUE(opaque) << opaque.error();
    EXPECT_TRUE(opaque->has_opaque_path());
    EXPECT_EQ(opaque->host_record(), std::nullopt);
    EXPECT_EQ(opaque->pathname(), "help");

    // Against a base with an opaque path only a fragment can be resolved.
    const auto with_fragment = parse_url("#top", &*opaque);
    ASSERT_TRUE(with_fragment) << with_fragment.error();
    EXPECT_EQ(with_fragment->href(), "kestmor:help#top");
    EXPECT_FALSE(parse_url("other", &*opaque));
    EXPECT_FALSE(parse_url("/relative"));
}

} // namespace
