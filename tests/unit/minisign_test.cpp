/*
 * Tests minisign verification against recorded vectors in the test data folder. A manifest lists
 * the key, signature, payload and expected outcome of each case. verify_case follows the updater's
 * path: it parses the base64 key setting, parses the signature text, then verifies the payload
 * file from disk. Other tests feed the payload to MinisignVerifier in pieces of several sizes and
 * check that start refuses signatures it can judge before any payload is read. A last test pins
 * down which key settings are accepted. Failures come back as std::expected errors, which the
 * tests print.
 */
#include "webshell/core/base64.h"
#include "webshell/core/update/minisign.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace {

const std::filesystem::path vectors = std::filesystem::path(KESTMOR_TESTDATA_DIR) / "minisign";

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// Views the string's bytes without copying, so the span is valid only while text lives and is
// unchanged.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Verifies one case the way the updater does: the key in its configured form, the signature file's text,
// the payload streamed from disk.
std::expected<void, std::string> verify_case(const nlohmann::json& entry) {
    // The whole key file is base64-encoded because the setting takes that form.
    const auto key = webshell::parse_minisign_public_key_setting(
        webshell::base64_encode(read_file(vectors / entry.at("public_key").get<std::string>())));
    if (!key) {
        return std::unexpected("key: " + key.error());
    }
    const auto signature =
        webshell::parse_minisign_signature(read_file(vectors / entry.at("signature").get<std::string>()));
    if (!signature) {
        return std::unexpected("signature: " + signature.error());
    }
    // require_prehashed selects LegacySignatures::refused; otherwise both signature kinds are
    // accepted.
    const auto legacy = entry.at("require_prehashed").get<bool>() ? webshell::LegacySignatures::refused
                                                                  : webshell::LegacySignatures::accepted;
    return webshell::verify_minisign_file(*key, *signature, vectors / entry.at("payload").get<std::string>(),
                                          legacy);
}

TEST(Minisign, AgreesWithTheReferenceToolOnEveryRecordedCase) {
    const auto manifest = nlohmann::json::parse(read_file(vectors / "MANIFEST.json"));
    // Pinning the case count makes a missing or cut-short manifest fail, rather than looping over
    // fewer cases and passing.
    ASSERT_EQ(manifest.at("cases").size(), 44u);
    for (const auto& entry : manifest.at("cases")) {
        const auto id = entry.at("id").get<std::string>();
        const auto result = verify_case(entry);
        if (entry.at("expected") == "valid") {
            EXPECT_TRUE(result) << id << ": " << result.error();
        } else {
            // An invalid case that verifies anyway is reported with the manifest's recorded
            // reason.
            EXPECT_FALSE(result) << id << " verified, but: " << entry.at("reason").get<std::string>();
        }
    }
}

// A package arrives in pieces of whatever size the network gives; the digest must not depend on them.
TEST(Minisign, StreamedPiecesOfAnySizeVerifyLikeTheWholeFile) {
    const auto key = webshell::parse_minisign_public_key(read_file(vectors / "keys/test-key-1.pub"));
    ASSERT_TRUE(key);
    const std::string payload = read_file(vectors / "payloads/random-1MiB.bin");
    for (const char* name : {"random-1MiB.bin.prehashed.minisig", "random-1MiB.bin.legacy.minisig"}) {
        const auto signature = webshell::parse_minisign_signature(read_file(vectors / "sigs/valid" / name));
        ASSERT_TRUE(signature) << name;
        // 1 MiB passes the whole payload in one call, 4093 bytes leaves a short final piece, and 1
        // byte is the smallest possible split.
        for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{4093}, std::size_t{1}}) {
            // Each piece size gets its own verifier, started from the same key and signature.
            auto verifier =
                webshell::MinisignVerifier::start(*key, *signature, webshell::LegacySignatures::accepted);
            ASSERT_TRUE(verifier) << name;
            const auto bytes = bytes_of(payload);
            // The last piece is clipped to what remains: with 4093-byte pieces, the final call
            // gets 1048576 - 256*4093 = 768 bytes.
            for (std::size_t at = 0; at < bytes.size(); at += piece) {
                verifier->update(bytes.subspan(at, std::min(piece, bytes.size() - at)));
            }
            EXPECT_TRUE(verifier->finish()) << name << " in pieces of " << piece;
        }
    }
}

// What can be refused before the package is fetched is refused by start, not after a long download.
TEST(Minisign, RefusesAForeignOrTamperedSignatureBeforeTheFileIsRead) {
    const auto key = webshell::parse_minisign_public_key(read_file(vectors / "keys/test-key-1.pub"));
    ASSERT_TRUE(key);
    // A signature by another key, and ones whose trusted comment or global signature was altered,
    // must all fail in start itself.
    for (const char* name : {"valid/hello.txt.prehashed.key2.minisig",
                             "invalid/hello.txt.prehashed.trusted-comment-tampered.minisig",
                             "invalid/hello.txt.prehashed.global-sig-bit-flipped.minisig"}) {
        const auto signature = webshell::parse_minisign_signature(read_file(vectors / "sigs" / name));
        ASSERT_TRUE(signature) << name;
        EXPECT_FALSE(
            webshell::MinisignVerifier::start(*key, *signature, webshell::LegacySignatures::accepted))
            << name;
    }
}

TEST(Minisign, RefusesAConfiguredKeyThatIsNotTheBase64OfAKeyFile) {
    const std::string key_file = read_file(vectors / "keys/test-key-1.pub");
    // A bare key line, as opposed to the whole key file.
    const std::string key_line = "RWQXebv8/AfIM65c8z5rJnkhKb4pFAfRqh5EWQ971O0Fs5zhmzJ95qOJ";
    ASSERT_TRUE(webshell::parse_minisign_public_key_setting(webshell::base64_encode(key_file)));
    // The key line alone (what the reference tool's -P takes) is not the configured form.
    for (const std::string& setting :
         {key_line, webshell::base64_encode(key_line), std::string(), std::string("not base64!"),
          webshell::base64_encode(key_file) + "\n"}) {
        // Each setting is refused: the bare line, its base64 form, empty text, text that is not
        // base64, and a valid setting with a trailing newline.
        EXPECT_FALSE(webshell::parse_minisign_public_key_setting(setting)) << "'" << setting << "'";
    }
}

} // namespace
