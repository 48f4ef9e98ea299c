#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace webshell {

// A minisign public key: the key id and the Ed25519 key.
struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

enum class MinisignAlgorithm {
    // "Ed": the signature covers the file's bytes themselves.
    legacy,
    // "ED": the signature covers the BLAKE2b-512 digest of the file.
    prehashed,
};

// A parsed minisign signature file. The trusted comment is not to be trusted before verification.
struct MinisignSignature {
    MinisignAlgorithm algorithm = MinisignAlgorithm::prehashed;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// Whether legacy signatures are accepted, or only prehashed ones.
enum class LegacySignatures { accepted, refused };

// Reads a public-key file's text: a comment line, then the base64 of "Ed", the key id and the key.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view key_file_text);

// Reads the configured form of a public key: the base64 text of the whole public-key file.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key_setting(std::string_view setting);

// Reads a signature file's text: the untrusted comment, the signature line, the trusted comment and the
// global signature. Line ends may be LF or CRLF; the last line needs none.
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view signature_file_text);

// Checks one file's signature as it streams past: everything that can be checked before the file (the
// algorithm, the key id, the global signature over the trusted comment) is checked by `start`, so that
// nothing is downloaded for a signature that can never verify; `finish` then checks the file itself. A
// prehashed signature keeps only the running digest; a legacy one must keep the whole file, since its
// signature covers the bytes themselves.
class MinisignVerifier {
public:
    static std::expected<MinisignVerifier, std::string>
    start(const MinisignPublicKey& key, const MinisignSignature& signature, LegacySignatures legacy);

    MinisignVerifier(MinisignVerifier&&) noexcept;
    MinisignVerifier& operator=(MinisignVerifier&&) noexcept;
    ~MinisignVerifier();

    void update(std::span<const std::uint8_t> bytes);
    std::expected<void, std::string> finish();

private:
    struct State;
    explicit MinisignVerifier(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// Verifies a whole message in memory.
std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                 const MinisignSignature& signature,
                                                 std::span<const std::uint8_t> message,
                                                 LegacySignatures legacy);

// Verifies a file on disk, read in chunks.
std::expected<void, std::string> verify_minisign_file(const MinisignPublicKey& key,
                                                      const MinisignSignature& signature,
                                                      const std::filesystem::path& path,
                                                      LegacySignatures legacy);

} // namespace webshell
