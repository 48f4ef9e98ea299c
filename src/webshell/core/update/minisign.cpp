/*
 * Parses minisign public-key and signature files and checks their Ed25519 signatures with
 * libsodium. The parsers read the text one line at a time through LineReader. They decode each
 * base64 line to a fixed byte length and split it into the algorithm tag, the key id and the key
 * or signature. MinisignVerifier::start checks everything that needs no file bytes and keeps the
 * key and signature in a heap State. update then feeds the bytes into a BLAKE2b-512 digest or into
 * a buffer of the whole file, and finish checks the file signature. verify_minisign and
 * verify_minisign_file run that start, update, finish order for a buffer in memory and for a file
 * read in chunks.
 */
#include "webshell/core/update/minisign.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sodium.h>
#include <vector>

namespace webshell {
namespace {

// The first and third lines of a signature file must begin with exactly these texts, space
// included; only what follows the trusted prefix is kept.
constexpr std::string_view untrusted_comment_prefix = "untrusted comment: ";
constexpr std::string_view trusted_comment_prefix = "trusted comment: ";
// The longest trusted comment a signing tool writes, with room to spare; anything longer is not ours.
constexpr std::size_t trusted_comment_max_bytes = 8192;
// Files are read 1 MiB (1 << 20 = 1048576 bytes) at a time, so a prehashed check holds only this
// buffer besides the digest.
constexpr std::size_t file_chunk_bytes = std::size_t{1} << 20;

// Called by MinisignVerifier::start before its signature checks, so libsodium is initialised
// before it verifies anything.
void ensure_sodium() {
    // Thread-safe and idempotent; it fails only when the system has no source of randomness, which
    // verification does not need.
    [[maybe_unused]] const int ignored = sodium_init();
}

// One line of a text file as a line reader sees it: the text without its line end, and whether a line
// feed ended it (the last line of a file may lack one).
struct Line {
    std::string_view text;
    bool ended = false;
};

// Walks a view of the text without copying it; each returned line views the original text, so that
// text must outlive the lines.
class LineReader {
public:
    explicit LineReader(std::string_view text) : m_rest(text) {}

    std::optional<Line> next() {
        // An empty rest means the end of the input, so text that ends in a line feed yields no
        // empty last line.
        if (m_rest.empty()) {
            return std::nullopt;
        }
        const auto feed = m_rest.find('\n');
        // A line with no line feed after it is the last one; it is returned with ended false and
        // leaves nothing to read.
        Line line{m_rest.substr(0, feed), feed != std::string_view::npos};
        m_rest = feed == std::string_view::npos ? std::string_view() : m_rest.substr(feed + 1);
        // Every trailing carriage return is dropped, so CRLF and LF files read alike; a lone CR
        // does not end a line.
        while (!line.text.empty() && line.text.back() == '\r') {
            line.text.remove_suffix(1);
        }
        return line;
    }

private:
    std::string_view m_rest;
};

// Strict standard base64 with padding that must decode to exactly `bytes.size()` bytes.
bool decode_exactly(std::string_view text, std::span<std::uint8_t> bytes) {
    // One byte of room beyond the wanted size: output too big for the buffer makes the decoder
    // fail, and output that fills it fails the size check, so a longer decode never reaches
    // `bytes`.
    std::vector<std::uint8_t> decoded(bytes.size() + 1);
    std::size_t decoded_size = 0;
    const char* end = nullptr;
    // Passing an end pointer makes the decoder stop at the first character it cannot use instead
    // of failing. The end check is therefore what refuses trailing text, such as a space.
    if (sodium_base642bin(decoded.data(), decoded.size(), text.data(), text.size(), nullptr, &decoded_size,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size() || decoded_size != bytes.size()) {
        return false;
    }
    std::ranges::copy_n(decoded.begin(), static_cast<std::ptrdiff_t>(bytes.size()), bytes.begin());
    return true;
}

bool verify_ed25519(std::span<const std::uint8_t, 64> signature, std::span<const std::uint8_t> message,
                    const std::array<std::uint8_t, 32>& key) {
    // libsodium returns 0 only when the detached signature is valid for this message and key.
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()) == 0;
}

} // namespace

// The first line is taken as the comment without reading its text, and it must end in a line feed;
// the key line may end the file without one, and any later lines are ignored.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view key_file_text) {
    LineReader lines(key_file_text);
    const auto comment = lines.next();
    if (!comment || !comment->ended) {
        return std::unexpected(std::string("the public key has no key line"));
    }
    const auto key_line = lines.next();
    if (!key_line) {
        return std::unexpected(std::string("the public key has no key line"));
    }
    // 42 bytes: the two-byte algorithm tag, the 8-byte key id and the 32-byte Ed25519 key, copied
    // out at offsets 2 and 10.
    std::array<std::uint8_t, 42> decoded{};
    if (!decode_exactly(key_line->text, decoded)) {
        return std::unexpected(std::string("the public key is not the base64 of a minisign key"));
    }
    // A key only carries "Ed"; the signature's own tag is what chooses between legacy and
    // prehashed.
    if (decoded[0] != 'E' || decoded[1] != 'd') {
        return std::unexpected(std::string("the public key's algorithm is not supported"));
    }
    MinisignPublicKey key;
    std::ranges::copy_n(decoded.begin() + 2, 8, key.key_id.begin());
    std::ranges::copy_n(decoded.begin() + 10, 32, key.key.begin());
    return key;
}

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key_setting(std::string_view setting) {
    // A key file is a comment of a few dozen bytes and a 56-character key line.
    constexpr std::size_t max_file_bytes = 4096;
    // The setting decodes into at most 4096 bytes, and a longer file makes the decoder fail; the
    // bytes are then read as the text of a key file.
    std::vector<std::uint8_t> file(max_file_bytes);
    std::size_t file_size = 0;
    const char* end = nullptr;
    // No exact size is checked here, since the file's length varies with its comment; the key line
    // itself is checked by parse_minisign_public_key.
    if (sodium_base642bin(file.data(), file.size(), setting.data(), setting.size(), nullptr, &file_size, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != setting.data() + setting.size()) {
        return std::unexpected(std::string("the configured public key is not base64"));
    }
    return parse_minisign_public_key(std::string_view(reinterpret_cast<const char*>(file.data()), file_size));
}

// Lines are taken in a fixed order, and the first three must each end in a line feed; only the
// global signature line may end the text without one, and any lines after it are ignored.
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view signature_file_text) {
    LineReader lines(signature_file_text);
    const auto untrusted = lines.next();
    if (!untrusted || !untrusted->ended) {
        return std::unexpected(std::string("the signature file is empty or cut short"));
    }
    if (!untrusted->text.starts_with(untrusted_comment_prefix)) {
        return std::unexpected(std::string("the signature file does not begin with an untrusted comment"));
    }
    const auto signature_line = lines.next();
    if (!signature_line || !signature_line->ended) {
        return std::unexpected(std::string("the signature file is cut short"));
    }
    // 74 bytes: the tag, the 8-byte key id at offset 2 and the 64-byte signature at offset 10.
    std::array<std::uint8_t, 74> decoded{};
    if (!decode_exactly(signature_line->text, decoded)) {
        return std::unexpected(std::string("the signature line is not the base64 of a minisign signature"));
    }
    MinisignSignature signature;
    // The case of the second letter picks the algorithm: "Ed" signs the bytes themselves, "ED"
    // their BLAKE2b digest.
    if (decoded[0] == 'E' && decoded[1] == 'd') {
        signature.algorithm = MinisignAlgorithm::legacy;
    } else if (decoded[0] == 'E' && decoded[1] == 'D') {
        signature.algorithm = MinisignAlgorithm::prehashed;
    } else {
        return std::unexpected(std::string("the signature's algorithm is not supported"));
    }
    std::ranges::copy_n(decoded.begin() + 2, 8, signature.key_id.begin());
    std::ranges::copy_n(decoded.begin() + 10, 64, signature.signature.begin());

    const auto trusted = lines.next();
    if (!trusted || !trusted->ended) {
        return std::unexpected(std::string("the signature file has no trusted comment"));
    }
    if (!trusted->text.starts_with(trusted_comment_prefix)) {
        return std::unexpected(std::string("the signature file's third line is not a trusted comment"));
    }
    // Only the text after the prefix is kept and later verified; "trusted comment: file:a" keeps
    // "file:a".
    const auto comment = trusted->text.substr(trusted_comment_prefix.size());
    // The limit counts bytes, not characters, and is checked before the copy.
    if (comment.size() > trusted_comment_max_bytes) {
        return std::unexpected(std::string("the trusted comment is too long"));
    }
    signature.trusted_comment = std::string(comment);

    const auto global_line = lines.next();
    // The global signature decodes straight into its 64-byte field.
    if (!global_line || !decode_exactly(global_line->text, signature.global_signature)) {
        return std::unexpected(std::string("the signature file has no valid global signature"));
    }
    return signature;
}

// The signature's algorithm decides which one of digest and whole_file is used; for a legacy
// signature the digest stays zeroed.
struct MinisignVerifier::State {
    MinisignPublicKey key;
    MinisignSignature signature;
    crypto_generichash_blake2b_state digest{};
    std::vector<std::uint8_t> whole_file;
};

MinisignVerifier::MinisignVerifier(std::unique_ptr<State> state) : m_state(std::move(state)) {}
MinisignVerifier::MinisignVerifier(MinisignVerifier&&) noexcept = default;
MinisignVerifier& MinisignVerifier::operator=(MinisignVerifier&&) noexcept = default;
MinisignVerifier::~MinisignVerifier() = default;

// The checks run in this order, each with its own error: the legacy policy, then the key id, then
// the global signature. A State is made only when all three pass.
std::expected<MinisignVerifier, std::string> MinisignVerifier::start(const MinisignPublicKey& key,
                                                                     const MinisignSignature& signature,
                                                                     LegacySignatures legacy) {
    ensure_sodium();
    if (signature.algorithm == MinisignAlgorithm::legacy && legacy == LegacySignatures::refused) {
        return std::unexpected(
            std::string("the signature is a legacy one, and only prehashed ones are accepted"));
    }
    if (signature.key_id != key.key_id) {
        return std::unexpected(std::string("the signature was made with another key"));
    }
    // The global signature covers the 64 signature bytes followed by the trusted comment's bytes,
    // so a 20-byte comment gives an 84-byte message; this binds the comment to this file
    // signature.
    std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                          signature.trusted_comment.end());
    if (!verify_ed25519(signature.global_signature, global_message, key.key)) {
        return std::unexpected(std::string("the signature's trusted comment does not verify"));
    }
    auto state = std::make_unique<State>();
    state->key = key;
    state->signature = signature;
    if (signature.algorithm == MinisignAlgorithm::prehashed) {
        // Starts an unkeyed BLAKE2b with the 64-byte maximum output, the digest a prehashed
        // signature covers.
        crypto_generichash_blake2b_init(&state->digest, nullptr, 0, crypto_generichash_blake2b_BYTES_MAX);
    }
    return MinisignVerifier(std::move(state));
}

// Bytes may arrive in any number of pieces: the digest comes out the same however they are split,
// and the legacy buffer grows by each piece.
void MinisignVerifier::update(std::span<const std::uint8_t> bytes) {
    if (m_state->signature.algorithm == MinisignAlgorithm::prehashed) {
        crypto_generichash_blake2b_update(&m_state->digest, bytes.data(), bytes.size());
    } else {
        m_state->whole_file.insert(m_state->whole_file.end(), bytes.begin(), bytes.end());
    }
}

// A prehashed signature is checked against the 64-byte digest, not the file; a legacy one is
// checked against every byte buffered by update.
std::expected<void, std::string> MinisignVerifier::finish() {
    bool verified = false;
    if (m_state->signature.algorithm == MinisignAlgorithm::prehashed) {
        std::array<std::uint8_t, crypto_generichash_blake2b_BYTES_MAX> digest{};
        crypto_generichash_blake2b_final(&m_state->digest, digest.data(), digest.size());
        verified = verify_ed25519(m_state->signature.signature, digest, m_state->key.key);
    } else {
        verified = verify_ed25519(m_state->signature.signature, m_state->whole_file, m_state->key.key);
    }
    if (!verified) {
        return std::unexpected(std::string("the file does not match its signature"));
    }
    return {};
}

std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                 const MinisignSignature& signature,
                                                 std::span<const std::uint8_t> message,
                                                 LegacySignatures legacy) {
    // Returns start's error before the message is touched.
    auto verifier = MinisignVerifier::start(key, signature, legacy);
    if (!verifier) {
        return std::unexpected(verifier.error());
    }
    verifier->update(message);
    return verifier->finish();
}

std::expected<void, std::string> verify_minisign_file(const MinisignPublicKey& key,
                                                      const MinisignSignature& signature,
                                                      const std::filesystem::path& path,
                                                      LegacySignatures legacy) {
    // The signature is checked before the file is opened, so a signature that can never verify
    // reports its own error even when the file is missing.
    auto verifier = MinisignVerifier::start(key, signature, legacy);
    if (!verifier) {
        return std::unexpected(verifier.error());
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::unexpected("cannot open " + path.string());
    }
    std::vector<char> chunk(file_chunk_bytes);
    // A short last read sets end of file and fail but still reports its count, so the partial
    // chunk is fed before the loop stops; an empty file feeds zero bytes and is verified as an
    // empty message.
    while (file) {
        file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto count = static_cast<std::size_t>(file.gcount());
        verifier->update(std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), count));
    }
    // Only bad() means a read error; every read loop that reaches the end leaves the fail and
    // end-of-file bits set.
    if (file.bad()) {
        return std::unexpected("cannot read " + path.string());
    }
    return verifier->finish();
}

} // namespace webshell
