#pragma once

#include "webshell/core/invoke.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace webshell {

// One message as it arrives over the bridge's handler, read out of the page's value by the backend and not
// trusted yet. Members that the value lacks, or holds with another type, are none.
struct BridgeEnvelope {
    std::optional<std::string_view> secret;
    std::optional<std::string_view> command;
    // The arguments as JSON text, or the bytes of an ArrayBuffer or typed array as text in the
    // x-user-defined encoding (bytes below 0x80 as themselves, the others as U+F780 to U+F7FF), the one form
    // in which a web view's script messages carry binary data intact; both in UTF-8.
    std::optional<std::string_view> json;
    std::optional<std::string_view> bytes;
};

struct PageCall {
    std::string command;
    InvokeArgs args;
};

// The bytes that text in the x-user-defined encoding stands for; fails on any other character.
std::expected<RawBytes, std::string> decode_user_defined(std::string_view utf8);

// Whether a message's secret is the web view's, compared in constant time; a view without one refuses all.
bool same_secret(std::string_view given, std::string_view expected);

// Checks a message against the web view's secret and reads its call: refused when the secret is missing or
// wrong (the message did not come from the script the shell put into the top frame), malformed when the
// command or the arguments are missing or unreadable. The error texts name neither the secret nor the
// arguments.
std::expected<PageCall, std::string> open_envelope(const BridgeEnvelope& envelope, std::string_view secret);

// What goes back to the page's script: the result as JSON text, or the error text.
struct BridgeReply {
    bool ok = false;
    std::string text;
};
// A result written as JSON text already is moved into the reply as it stands.
BridgeReply bridge_reply(InvokeResult result);

} // namespace webshell
