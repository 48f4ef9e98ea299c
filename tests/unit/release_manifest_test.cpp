#include "webshell/core/update/release_manifest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>

namespace {

const webshell::SemanticVersion running{0, 5, 1, "", ""};
const std::string signature = "untrusted comment: x\nRUQ...\ntrusted comment: y\nZZZ...\n";

std::string manifest(const nlohmann::json& version, const nlohmann::json& platforms) {
    return nlohmann::json{{"version", version}, {"platforms", platforms}}.dump();
}

nlohmann::json linux_entry(const std::string& url) {
    return {{"linux-x86_64", {{"url", url}, {"signature", signature}}}};
}

TEST(ReleaseManifest, OnlyAHigherVersionIsARelease) {
    struct Case {
        const char* version;
        bool release;
    };
    const Case cases[] = {
        {"0.5.2", true},       {"0.6.0", true},      {"1.0.0", true},   {"0.5.10", true},
        {"0.5.1", false},      {"0.5.0", false},     {"0.4.9", false},  {"0.5.1+build.9", false},
        {"0.5.1-rc.1", false}, {"0.5.2-rc.1", true}, {"0.0.99", false},
    };
    for (const auto& [version, release] : cases) {
        const auto answer = webshell::read_release_manifest(
            manifest(version, linux_entry("https://downloads.kestmor.test/kestmor-" + std::string(version) +
                                          ".tar.gz")),
            running);
        if (release) {
            const auto* found = std::get_if<webshell::Release>(&answer);
            ASSERT_NE(found, nullptr) << version;
            EXPECT_EQ(found->version, version);
            EXPECT_EQ(found->package_url,
                      "https://downloads.kestmor.test/kestmor-" + std::string(version) + ".tar.gz");
            EXPECT_EQ(found->signature, signature);
        } else {
            EXPECT_TRUE(std::holds_alternative<webshell::NoRelease>(answer)) << version;
        }
    }
}

TEST(ReleaseManifest, AnythingButAWellFormedManifestIsAFailureWithAText) {
    const nlohmann::json good_entry = {{"url", "https://downloads.kestmor.test/p.tar.gz"},
                                       {"signature", signature}};
    const std::string cases[] = {
        "",
        "not json",
        "[]",
        R"({"version": "0.6.0"})",
        manifest(nullptr, linux_entry("https://a.test/p")),
        manifest(6, linux_entry("https://a.test/p")),
        // Versions that are not plain semantic versions: they would name a folder on disk.
        manifest("v0.6.0", linux_entry("https://a.test/p")),
        manifest("0.6", linux_entry("https://a.test/p")),
        manifest("../../0.6.0", linux_entry("https://a.test/p")),
        manifest("0.6.0/..", linux_entry("https://a.test/p")),
        manifest("0.6.0-" + std::string(80, 'a'), linux_entry("https://a.test/p")),
        // No entry for this platform, or a broken one.
        manifest("0.6.0", nlohmann::json::object()),
        manifest("0.6.0", {{"darwin-aarch64", good_entry}}),
        manifest("0.6.0", {{"linux-x86_64", "https://a.test/p"}}),
        manifest("0.6.0", {{"linux-x86_64", {{"signature", signature}}}}),
        manifest("0.6.0", {{"linux-x86_64", {{"url", "https://a.test/p"}}}}),
        manifest("0.6.0", {{"linux-x86_64", {{"url", "https://a.test/p"}, {"signature", ""}}}}),
        manifest("0.6.0", {{"linux-x86_64",
                            {{"url", "https://a.test/p"}, {"signature", std::string(17 * 1024, 'x')}}}}),
        // Package addresses that are not plain https.
        manifest("0.6.0", linux_entry("http://downloads.kestmor.test/p.tar.gz")),
        manifest("0.6.0", linux_entry("file:///etc/passwd")),
        manifest("0.6.0", linux_entry("/relative/p.tar.gz")),
        manifest("0.6.0", linux_entry("https://user:secret@downloads.kestmor.test/p.tar.gz")),
        manifest("0.6.0", linux_entry("https://")),
        // Too large, though well formed.
        R"({"version": "0.6.0", "padding": ")" + std::string(300 * 1024, ' ') + R"("})",
    };
    for (const auto& text : cases) {
        const auto answer = webshell::read_release_manifest(text, running);
        const auto* failure = std::get_if<webshell::UpdaterFailure>(&answer);
        ASSERT_NE(failure, nullptr) << text.substr(0, 200);
        EXPECT_FALSE(failure->display_text.empty());
    }
}

// A malformed manifest fails even when its version is not higher: the service is broken either way.
TEST(ReleaseManifest, AMissingPlatformFailsWhateverTheVersion) {
    const auto answer = webshell::read_release_manifest(manifest("0.5.1", nlohmann::json::object()), running);
    EXPECT_TRUE(std::holds_alternative<webshell::UpdaterFailure>(answer));
}

} // namespace
