#include "webshell/core/bridge_envelope.h"

#include "webshell/core/json_text.h"
#include "webshell/core/percent_encoding.h"

#include <sodium.h>

namespace webshell {

bool same_secret(std::string_view given, std::string_view expected) {
    // Compared in constant time, so that how long a refusal takes says nothing about the secret.
    return !expected.empty() && given.size() == expected.size() &&
           sodium_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

std::expected<RawBytes, std::string> decode_user_defined(std::string_view utf8) {
    RawBytes bytes;
    bytes.reserve(utf8.size());
    for (std::size_t index = 0; index < utf8.size(); ++index) {
        const auto lead = static_cast<std::uint8_t>(utf8[index]);
        if (lead < 0x80) {
            bytes.push_back(lead);
            continue;
        }
        // U+F780 to U+F7FF are EF 9E 80 to EF 9F BF in UTF-8.
        if (lead == 0xEF && index + 2 < utf8.size()) {
            const auto second = static_cast<std::uint8_t>(utf8[index + 1]);
            const auto third = static_cast<std::uint8_t>(utf8[index + 2]);
            if ((second == 0x9E || second == 0x9F) && (third & 0xC0) == 0x80) {
                bytes.push_back(static_cast<std::uint8_t>(0x80 | ((second & 0x01) << 6) | (third & 0x3F)));
                index += 2;
                continue;
            }
        }
        return std::unexpected("the bytes are not in the x-user-defined encoding");
    }
    return bytes;
}

std::expected<PageCall, std::string> open_envelope(const BridgeEnvelope& envelope, std::string_view secret) {
    if (!envelope.secret || !same_secret(*envelope.secret, secret)) {
        return std::unexpected("refused: the call did not come from the page's own bridge");
    }
    if (!envelope.command || envelope.command->empty()) {
        return std::unexpected("malformed call: no command name");
    }
    if (envelope.json.has_value() == envelope.bytes.has_value()) {
        return std::unexpected("malformed call: the arguments are missing");
    }
    PageCall call{std::string(*envelope.command), nlohmann::json()};
    if (envelope.bytes) {
        auto bytes = decode_user_defined(*envelope.bytes);
        if (!bytes) {
            return std::unexpected("malformed call: " + bytes.error());
        }
        call.args = std::move(*bytes);
        return call;
    }
    // The page's text can be a large message with pictures, read by the fast reader; its reason for a
    // refusal stays here, since the page is told only that the arguments are not JSON.
    auto parsed = parse_json(*envelope.json);
    if (!parsed) {
        return std::unexpected("malformed call: the arguments are not JSON");
    }
    call.args = std::move(*parsed);
    return call;
}

BridgeReply bridge_reply(InvokeResult result) {
    if (!result) {
        return {false, replace_invalid_utf8(result.error())};
    }
    if (auto text = take_json_text(*result)) {
        return {true, std::move(*text)};
    }
    // Text that is not UTF-8 is shown replaced rather than failing the whole answer.
    return {true, result->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)};
}

} // namespace webshell
