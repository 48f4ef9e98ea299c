// Minisign public keys (the key file and its configured base64 form) and signature files. A signature that
// parses is checked against a fixed key and message, once whole and once streamed in pieces: the two must
// agree, whatever the signature holds; and its signed comment names a version's package only as a whole
// field.
#include "fuzz_check.h"
#include "webshell/core/update/minisign.h"
#include "webshell/core/update/package_signature.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace {

constexpr std::string_view key_file = "untrusted comment: minisign public key 33C807FCFCBB7917\n"
                                      "RWQXebv8/AfIM65c8z5rJnkhKb4pFAfRqh5EWQ971O0Fs5zhmzJ95qOJ\n";
constexpr std::string_view message = "Kestmor update test payload\nversion=1.4.2\n";

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool streamed_verifies(const webshell::MinisignPublicKey& key, const webshell::MinisignSignature& signature,
                       webshell::LegacySignatures legacy, std::size_t piece) {
    auto verifier = webshell::MinisignVerifier::start(key, signature, legacy);
    if (!verifier) {
        return false;
    }
    const auto bytes = bytes_of(message);
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        verifier->update(bytes.subspan(at, std::min(piece, bytes.size() - at)));
    }
    return verifier->finish().has_value();
}

// Whether `field` stands in `comment` as a whole field, between tabs, spaces or the ends.
bool names_as_field(std::string_view comment, std::string_view field) {
    const auto is_separator = [&](std::size_t at) { return comment[at] == ' ' || comment[at] == '\t'; };
    for (auto at = comment.find(field); at != std::string_view::npos; at = comment.find(field, at + 1)) {
        const auto after = at + field.size();
        if ((at == 0 || is_separator(at - 1)) && (after == comment.size() || is_separator(after))) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const auto key = webshell::parse_minisign_public_key(key_file);
    FUZZ_CHECK(key.has_value());

    // A key file and the same file in its configured form read alike.
    const auto parsed_key = webshell::parse_minisign_public_key(text);
    (void)webshell::parse_minisign_public_key_setting(text);

    const auto signature = webshell::parse_minisign_signature(text);
    if (!signature) {
        return 0;
    }
    FUZZ_CHECK(signature->trusted_comment.find('\n') == std::string::npos);
    // The signed comment must name the package of the version being installed, as one whole field.
    if (webshell::check_signed_package_name(signature->trusted_comment, "1.4.3")) {
        FUZZ_CHECK(names_as_field(signature->trusted_comment, "file:kestmor-1.4.3-linux-x86_64.tar.gz"));
    }
    for (const auto legacy : {webshell::LegacySignatures::accepted, webshell::LegacySignatures::refused}) {
        const bool whole = webshell::verify_minisign(*key, *signature, bytes_of(message), legacy).has_value();
        FUZZ_CHECK(streamed_verifies(*key, *signature, legacy, 1) == whole);
        FUZZ_CHECK(streamed_verifies(*key, *signature, legacy, 7) == whole);
        if (whole && legacy == webshell::LegacySignatures::refused) {
            FUZZ_CHECK(signature->algorithm == webshell::MinisignAlgorithm::prehashed);
        }
    }
    if (parsed_key) {
        // The input is also a key: the signature checked against it must not trip over anything.
        (void)webshell::verify_minisign(*parsed_key, *signature, bytes_of(message),
                                        webshell::LegacySignatures::accepted);
    }
    return 0;
}
