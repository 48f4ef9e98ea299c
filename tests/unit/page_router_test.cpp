/*
 * Checks PageRouter, which serves a key from an EmbeddedPages table and picks a media type for it.
 * For .html pages it also replaces every style nonce placeholder with one fresh nonce. It then
 * adds a Content-Security-Policy made from the base policy, the global script hashes, the page's
 * own hashes and that nonce. FixtureTable builds small tables the way the generator does,
 * including broken streams. RealPageTable checks the table the build generated against the
 * dist-www folder. The helpers parse the policy header back into directives, so tests compare
 * sources rather than exact text.
 */
#include "config/build_settings.h"
#include "config/embedded_page_table.h"
#include "page_embedding.h"
#include "webshell/core/base64.h"
#include "webshell/core/page_router.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <set>
#include <sodium.h>
#include <sstream>

namespace {

using webshell::CspDirectives;
using webshell::EmbeddedPages;
using webshell::PageResponse;
using webshell::PageRouter;

// The router appends to these directives: script hashes to script-src and the nonce to style-src.
const CspDirectives base_policy = {
    {"default-src", "'self'"},
    {"script-src", "'self'"},
    {"style-src", "'self' 'unsafe-inline'"},
};

// Gives the same form as the table's hashes: "'sha256-", 44 base64 characters for 32 bytes, and a
// closing quote, 53 characters in all.
std::string sha256_source(std::string_view bytes) {
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return "'sha256-" + webshell::base64_encode(digest) + "'";
}

// Returns the first header with that exact name, or null when there is none.
const std::string* header(const PageResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

// The policy header as directive name -> its sources.
std::map<std::string, std::vector<std::string>> parse_policy(const std::string& text) {
    // Splits on ';'. The first word of each part is the directive name and the rest are its
    // sources. A repeated directive appends to the same list.
    std::map<std::string, std::vector<std::string>> policy;
    std::istringstream directives(text);
    for (std::string directive; std::getline(directives, directive, ';');) {
        std::istringstream words(directive);
        std::string name;
        words >> name;
        auto& sources = policy[name];
        for (std::string source; words >> source;) {
            sources.push_back(source);
        }
    }
    return policy;
}

// The nonce that a page response's policy allows for styles.
std::string style_nonce_of(const PageResponse& response) {
    // Returns empty when there is no policy or no nonce source.
    const std::string* policy = header(response, "Content-Security-Policy");
    if (policy == nullptr) {
        return {};
    }
    auto directives = parse_policy(*policy);
    for (const std::string& source : directives["style-src"]) {
        if (source.starts_with("'nonce-") && source.ends_with("'")) {
            // Strips the 7 characters of "'nonce-" and the closing quote: "'nonce-abc'" has 11
            // characters and gives substr(7, 3), which is "abc".
            return source.substr(7, source.size() - 8);
        }
    }
    return {};
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // cannot loop forever.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A small table made the way the generator makes it: each file its own Brotli stream.
class FixtureTable {
public:
    // Keeps the plain bytes for comparison. The dereference relies on brotli_compress succeeding.
    void add(std::string key, std::string bytes) {
        m_bytes[key] = bytes;
        m_streams[key] = *kestmor::embed::brotli_compress(bytes);
    }
    // Stores a stream with no plain bytes, so bytes() would throw for such a key; the tests use it
    // only for broken streams.
    void add_stream(std::string key, std::vector<std::uint8_t> stream) { m_streams[key] = std::move(stream); }

    EmbeddedPages pages(std::vector<std::string> script_hashes,
                        std::map<std::string, std::vector<std::string>, std::less<>> page_hashes) const {
        // Assets come out in key order because m_streams is a map.
        EmbeddedPages pages;
        for (const auto& [key, stream] : m_streams) {
            pages.assets.push_back({key, stream});
        }
        pages.script_hashes = std::move(script_hashes);
        pages.page_hashes = std::move(page_hashes);
        return pages;
    }

    const std::string& bytes(const std::string& key) const { return m_bytes.at(key); }

private:
    std::map<std::string, std::string> m_bytes;
    std::map<std::string, std::vector<std::uint8_t>> m_streams;
};

// The placeholder appears twice, in the style and in a data attribute, so the tests can show that
// both get the same nonce.
constexpr std::string_view sample_page =
    "<!doctype html><style nonce=\"__KESTMOR_STYLE_NONCE__\">p{}</style>"
    "<p data-n=\"__KESTMOR_STYLE_NONCE__\">hi</p><script src=\"a.js\"></script>";

class PageRouterTest : public testing::Test {
protected:
    PageRouterTest() {
        m_table.add("/a.html", std::string(sample_page));
        m_table.add("/b.html", "<p>no placeholder</p>");
        m_table.add("/a.js", "console.log('a');\n");
        m_table.add("/site.css", "p { color: red }");
        m_table.add("/logo.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
        m_table.add("/empty.txt", "");
        m_table.add_stream("/corrupt.js", {0x1b, 0x03, 0x00, 0xff, 0xff, 0xff});
        // The first half of a valid stream, so decoding runs out of input instead of meeting bad
        // bytes.
        auto truncated = *kestmor::embed::brotli_compress(std::string(5000, 'x') + "tail");
        truncated.resize(truncated.size() / 2);
        m_table.add_stream("/truncated.js", truncated);
    }

    // Two global hashes and one inline-script hash of /a.html only.
    PageRouter router() const {
        // /a.html has one hash of its own; every other page gets only the two global ones.
        return PageRouter(m_table.pages({"'sha256-one'", "'sha256-two'"}, {{"/a.html", {"'sha256-own'"}}}),
                          base_policy);
    }

    FixtureTable m_table;
};

TEST_F(PageRouterTest, ServesEachFileWithItsMediaType) {
    const PageRouter pages = router();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/a.js", "text/javascript; charset=utf-8"},
        {"/site.css", "text/css"},
        {"/logo.png", "application/octet-stream"},
        {"/empty.txt", "application/octet-stream"},
    };
    // The non-page files are sent as stored; a type the router does not list, such as .png or
    // .txt, becomes application/octet-stream.
    for (const auto& [key, media_type] : cases) {
        const PageResponse response = pages.serve(key);
        EXPECT_EQ(response.status, 200) << key;
        EXPECT_EQ(response.media_type, media_type) << key;
        EXPECT_EQ(response.body, m_table.bytes(key)) << key;
        EXPECT_TRUE(response.headers.empty()) << key << ": only documents carry a policy";
    }
}

TEST_F(PageRouterTest, PageGetsOneFreshNonceInBodyAndPolicy) {
    const PageResponse response = router().serve("/a.html");
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.media_type, "text/html; charset=utf-8");

    const std::string nonce = style_nonce_of(response);
    // 16 bytes encode to 24 base64 characters, the last two being padding.
    ASSERT_EQ(nonce.size(), 24u) << "16 random bytes in base64";
    EXPECT_TRUE(nonce.ends_with("=="));
    EXPECT_EQ(response.body, replaced(std::string(sample_page), webshell::style_nonce_placeholder, nonce))
        << "every placeholder carries the same nonce";

    ASSERT_NE(header(response, "Content-Security-Policy"), nullptr);
    // Order of sources: the base policy first, then the global hashes, then the page's own hash,
    // and the nonce last in style-src.
    EXPECT_EQ(*header(response, "Content-Security-Policy"),
              "default-src 'self'; script-src 'self' 'sha256-one' 'sha256-two' 'sha256-own'; "
              "style-src 'self' 'unsafe-inline' 'nonce-" +
                  nonce + "'");
}

TEST_F(PageRouterTest, TwoLoadsOfAPageGetDifferentNonces) {
    const PageRouter pages = router();
    std::set<std::string> nonces;
    // Eight loads giving eight distinct nonces shows that a nonce is drawn for each load, not once
    // for each page.
    for (int load = 0; load < 8; ++load) {
        const PageResponse response = pages.serve("/a.html");
        const std::string nonce = style_nonce_of(response);
        EXPECT_NE(response.body.find("nonce=\"" + nonce + "\""), std::string::npos);
        nonces.insert(nonce);
    }
    EXPECT_EQ(nonces.size(), 8u);
}

TEST_F(PageRouterTest, PageWithoutOwnHashesGetsTheGlobalOnes) {
    const PageResponse response = router().serve("/b.html");
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "<p>no placeholder</p>");
    auto policy = parse_policy(*header(response, "Content-Security-Policy"));
    EXPECT_EQ(policy["script-src"], (std::vector<std::string>{"'self'", "'sha256-one'", "'sha256-two'"}));
    // 'self', 'unsafe-inline' and the nonce.
    EXPECT_EQ(policy["style-src"].size(), 3u) << "the nonce is allowed even when the page does not use it";
}

TEST_F(PageRouterTest, QueryAndFragmentAreIgnored) {
    const PageRouter pages = router();
    // Everything from the first ? or # on is dropped before lookup; for example, /a.js?v=1#/chat?x
    // is looked up as /a.js.
    for (const std::string path : {"/a.js?v=2", "/a.js#x", "/a.js?v=1#/chat?x", "/a.js?", "/a.js#"}) {
        const PageResponse response = pages.serve(path);
        EXPECT_EQ(response.status, 200) << path;
        EXPECT_EQ(response.body, m_table.bytes("/a.js")) << path;
    }
    const PageResponse page = pages.serve("/a.html#/chat/abc");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body,
              replaced(std::string(sample_page), webshell::style_nonce_placeholder, style_nonce_of(page)));
}

TEST_F(PageRouterTest, UnknownKeysAreNotFound) {
    const PageRouter pages = router();
    // Lookup is an exact key match, with no case folding, dot-segment or slash cleanup, or
    // percent-decoding. ?/a.js and #/a.js therefore shrink to the empty key.
    for (const std::string path : {"", "/", "a.js", "/A.JS", "/a.js/", "//a.js", "/./a.js", "/x/../a.js",
                                   "/%61.js", "/a.j", "?/a.js", "#/a.js", "/etc/passwd", "/a.html.br"}) {
        const PageResponse response = pages.serve(path);
        EXPECT_EQ(response.status, 404) << path;
        EXPECT_EQ(response.media_type, "text/plain; charset=utf-8") << path;
        EXPECT_EQ(response.body, "not found") << path;
        EXPECT_TRUE(response.headers.empty()) << path;
    }
}

TEST_F(PageRouterTest, CorruptStreamIsAServerErrorNotAPartialFile) {
    const PageRouter pages = router();
    // A stream that fails to decode gives 500 with a plain-text body instead of whatever part did
    // decode.
    for (const std::string path : {"/corrupt.js", "/truncated.js"}) {
        const PageResponse response = pages.serve(path);
        EXPECT_EQ(response.status, 500) << path;
        EXPECT_EQ(response.media_type, "text/plain; charset=utf-8") << path;
    }
}

TEST(PageRouter, DecodesFilesFarLargerThanTheirStream) {
    // A highly compressible file forces the decoder's output to grow many times over.
    std::string big(3 << 20, 'a');
    big += "end";
    FixtureTable table;
    table.add("/big.js", big);
    const PageRouter pages(table.pages({}, {}), base_policy);
    const PageResponse response = pages.serve("/big.js");
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.body.size(), big.size());
    // Compared as a whole instead of through EXPECT_EQ, so a failure does not print megabytes.
    EXPECT_TRUE(response.body == big);
}

// The table that the build generated from dist-www/ matches the folder, and the policy of each page allows
// exactly the scripts that are served.
class RealPageTable : public testing::Test {
protected:
    // Skips dotfiles and anything that is not a regular file, as build_page_table does.
    static std::map<std::string, std::string> folder_files() {
        std::map<std::string, std::string> files;
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(KESTMOR_SOURCE_DIR) / "dist-www")) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && !name.starts_with(".")) {
                std::ifstream in(entry.path(), std::ios::binary);
                files["/" + name] = std::string(std::istreambuf_iterator<char>(in), {});
            }
        }
        return files;
    }

    // Declared before m_router, so the table exists when the router is built from it.
    const EmbeddedPages m_pages = kestmor::embedded_page_table();
    const PageRouter m_router{m_pages, base_policy};
};

TEST_F(RealPageTable, HoldsEveryFileOfTheFolderAsItIs) {
    const auto files = folder_files();
    std::vector<std::string> keys;
    for (const auto& asset : m_pages.assets) {
        keys.emplace_back(asset.key);
    }
    std::vector<std::string> expected_keys;
    for (const auto& [key, bytes] : files) {
        expected_keys.push_back(key);
    }
    // Both lists are in key order, since std::map sorts the files the same way the table sorts its
    // assets.
    EXPECT_EQ(keys, expected_keys) << "sorted by key, one per file";

    for (const auto& [key, source] : files) {
        // The build puts the configured service origin in place of its placeholder, and nothing else.
        const std::string bytes =
            replaced(source, "__KESTMOR_SERVICE_ORIGIN__", kestmor::build_settings::service_origin);
        const PageResponse response = m_router.serve(key);
        ASSERT_EQ(response.status, 200) << key;
        const std::string nonce = style_nonce_of(response);
        EXPECT_EQ(response.body,
                  key.ends_with(".html") ? replaced(bytes, webshell::style_nonce_placeholder, nonce) : bytes)
            << key;
    }
}

TEST_F(RealPageTable, ScriptHashesAreTheDigestsOfTheServedScripts) {
    std::vector<std::string> served_hashes;
    for (const auto& asset : m_pages.assets) {
        if (asset.key.ends_with(".js")) {
            const PageResponse response = m_router.serve(asset.key);
            ASSERT_EQ(response.status, 200);
            served_hashes.push_back(sha256_source(response.body));
            // 8 characters of prefix, 44 of base64 and one quote.
            EXPECT_EQ(served_hashes.back().size(), 53u);
        }
    }
    // Sorted so that the comparison matches the order the table stores.
    std::ranges::sort(served_hashes);
    EXPECT_EQ(m_pages.script_hashes, served_hashes);
}

TEST_F(RealPageTable, EveryPageAllowsAllScriptsAndItsOwnNonce) {
    std::set<std::string> pages_with_hash_lists;
    // Every page has an entry in page_hashes, and each entry is empty.
    for (const auto& [key, hashes] : m_pages.page_hashes) {
        EXPECT_TRUE(hashes.empty()) << key << ": pages carry no inline script";
        pages_with_hash_lists.insert(key);
    }
    std::set<std::string> pages;
    for (const auto& asset : m_pages.assets) {
        if (!asset.key.ends_with(".html")) {
            continue;
        }
        pages.emplace(asset.key);
        const PageResponse first = m_router.serve(asset.key);
        // A second load with a fragment must still find the page and must get a different nonce.
        const PageResponse second = m_router.serve(std::string(asset.key) + "#/chat");
        for (const PageResponse* response : {&first, &second}) {
            ASSERT_NE(header(*response, "Content-Security-Policy"), nullptr) << asset.key;
            auto policy = parse_policy(*header(*response, "Content-Security-Policy"));
            for (const std::string& hash : m_pages.script_hashes) {
                EXPECT_NE(std::ranges::find(policy["script-src"], hash), policy["script-src"].end())
                    << asset.key << " lacks " << hash;
            }
            const std::string nonce = style_nonce_of(*response);
            EXPECT_NE(response->body.find("nonce=\"" + nonce + "\""), std::string::npos) << asset.key;
            EXPECT_EQ(response->body.find(webshell::style_nonce_placeholder), std::string::npos) << asset.key;
        }
        EXPECT_NE(style_nonce_of(first), style_nonce_of(second)) << asset.key;
    }
    // The pages with hash lists are exactly the .html assets.
    EXPECT_EQ(pages_with_hash_lists, pages);
}

} // namespace
