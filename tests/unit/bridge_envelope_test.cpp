/*
 * Tests the bridge between a web page and the native side. open_envelope first checks that the
 * envelope's secret equals the view's own, then reads its arguments, which are either JSON text or
 * bytes written in the page's user-defined text encoding. Its errors start with "refused" or
 * "malformed" and never contain the secret. bridge_reply turns a command's result into JSON text,
 * or into the error text with ok false. make_bridge_secret makes a fresh hex secret per view, and
 * bridge_script builds the page script that receives that secret only as the argument of its outer
 * call.
 */
#include "webshell/core/bridge_envelope.h"
#include "webshell/core/bridge_script.h"

#include <gtest/gtest.h>

namespace {

using webshell::BridgeEnvelope;
using webshell::open_envelope;

// A 64-character lowercase hex value, the same form that make_bridge_secret produces.
constexpr std::string_view secret = "5f0450abf22d6ce8b4962bdf7436d27300e27f3c39046ca6f154ea6eb41d57ba";

TEST(BridgeEnvelope, OpensACallThatCarriesTheSecret) {
    // The envelope's fields are the secret, the command, JSON argument text and raw-byte text, and
    // exactly one kind of argument may be present.
    const auto json_call =
        open_envelope({secret, "quick_submit", R"({"text":"hi","images":[]})", {}}, secret);
    ASSERT_TRUE(json_call) << json_call.error();
    EXPECT_EQ(json_call->command, "quick_submit");
    EXPECT_EQ(std::get<nlohmann::json>(json_call->args),
              (nlohmann::json{{"text", "hi"}, {"images", nlohmann::json::array()}}));

    // Numbers as JSON.stringify writes them, 1e21 with all its digits, come out as the library reads them.
    const std::string_view numbers = R"([123456789012345680000,-5,1.5,{"z":[],"a":"\u00e9"}])";
    const auto numbers_call = open_envelope({secret, "quick_submit", numbers, {}}, secret);
    ASSERT_TRUE(numbers_call) << numbers_call.error();
    // Dumps are compared rather than values, so the result must match the library's own reading of
    // the same text.
    EXPECT_EQ(std::get<nlohmann::json>(numbers_call->args).dump(), nlohmann::json::parse(numbers).dump());

    // 0x00, 0xFF and 0x80 as the page's text decoder writes them: U+0000, U+F7FF and U+F780.
    const auto raw_call = open_envelope({secret,
                                         "computer_send",
                                         {},
                                         std::string_view("\0\xEF\x9F\xBF\xEF\x9E\x80"
                                                          "A",
                                                          8)},
                                        secret);
    ASSERT_TRUE(raw_call) << raw_call.error();
    // NUL stays 0, EF 9F BF is U+F7FF and gives 0xF7FF - 0xF700 = 255, EF 9E 80 is U+F780 and
    // gives 128, and 'A' stays 65; the explicit length 8 keeps the leading NUL.
    EXPECT_EQ(std::get<webshell::RawBytes>(raw_call->args), (webshell::RawBytes{0, 255, 128, 'A'}));

    // An empty raw-byte string is present and valid and gives no bytes, unlike absent arguments.
    const auto empty_bytes = open_envelope({secret, "computer_send", {}, ""}, secret);
    ASSERT_TRUE(empty_bytes);
    EXPECT_TRUE(std::get<webshell::RawBytes>(empty_bytes->args).empty());
}

TEST(BridgeEnvelope, DecodesEveryByteOfTheUserDefinedEncodingAndNothingElse) {
    std::string text;
    webshell::RawBytes expected;
    for (int byte = 0; byte < 256; ++byte) {
        // Bytes below 0x80 map to themselves and the others to U+F700 plus the byte, so 0x80
        // becomes U+F780.
        const int code_point = byte < 0x80 ? byte : 0xF700 + byte;
        if (code_point < 0x80) {
            text += char(code_point);
        } else {
            // This is three-byte UTF-8: a lead byte holding the top 4 bits, then two continuation
            // bytes of 6 bits each, so U+F780 becomes EF 9E 80.
            text += char(0xE0 | (code_point >> 12));
            text += char(0x80 | ((code_point >> 6) & 0x3F));
            text += char(0x80 | (code_point & 0x3F));
        }
        expected.push_back(std::uint8_t(byte));
    }
    EXPECT_EQ(webshell::decode_user_defined(text), expected);

    // U+00E9, U+F77F, U+F800, a cut sequence.
    for (const std::string_view other : {"\xC3\xA9", "\xEF\x9D\xBF", "\xEF\xA0\x80", "\xEF\x9E"}) {
        // U+F77F and U+F800 lie just outside U+F780 to U+F7FF, the only range above ASCII that is
        // accepted.
        EXPECT_FALSE(webshell::decode_user_defined(other)) << other;
    }
}

TEST(BridgeEnvelope, RefusesForeignAndMalformedMessages) {
    const std::string longer = std::string(secret) + "0";
    // This has the same length as the secret but a different last character, so every character
    // must be compared.
    const std::string other = std::string(secret.substr(0, 63)) + "d";
    // Nesting that a reader walking the value could not survive is refused as unreadable.
    const std::string too_deep = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        const char* name;
        BridgeEnvelope envelope;
        std::string_view expected_secret;
        const char* error;
    };
    const Case cases[] = {
        {"no secret", {{}, "quick_info", "{}", {}}, secret, "refused"},
        {"empty secret", {"", "quick_info", "{}", {}}, secret, "refused"},
        {"wrong secret", {other, "quick_info", "{}", {}}, secret, "refused"},
        {"secret with more", {longer, "quick_info", "{}", {}}, secret, "refused"},
        {"secret prefix", {secret.substr(0, 32), "quick_info", "{}", {}}, secret, "refused"},
        {"view without a secret", {"", "quick_info", "{}", {}}, "", "refused"},
        {"no command", {secret, {}, "{}", {}}, secret, "malformed"},
        {"empty command", {secret, "", "{}", {}}, secret, "malformed"},
        {"no arguments", {secret, "quick_info", {}, {}}, secret, "malformed"},
        {"both kinds of arguments", {secret, "quick_info", "{}", ""}, secret, "malformed"},
        {"bytes not in the encoding", {secret, "computer_send", {}, "\xC3\xA9"}, secret, "malformed"},
        {"arguments not JSON", {secret, "quick_info", "{\"a\":", {}}, secret, "malformed"},
        {"lone surrogate", {secret, "quick_info", R"(["\ud800"])", {}}, secret, "malformed"},
        {"arguments nested too deeply", {secret, "quick_info", too_deep, {}}, secret, "malformed"},
    };
    for (const auto& test_case : cases) {
        const auto opened = open_envelope(test_case.envelope, test_case.expected_secret);
        ASSERT_FALSE(opened) << test_case.name;
        EXPECT_TRUE(opened.error().starts_with(test_case.error)) << test_case.name << ": " << opened.error();
        // No error may echo the secret, whatever the reason for the failure.
        EXPECT_EQ(opened.error().find(secret), std::string::npos) << test_case.name;
    }
}

TEST(BridgeEnvelope, RepliesWithJsonTextOrTheErrorText) {
    // ordered_json keeps b before a, and the invalid byte 0xff is written as U+FFFD (EF BF BD)
    // rather than failing the reply.
    const auto resolved = webshell::bridge_reply(nlohmann::ordered_json{{"b", 1}, {"a", "\xff"}});
    EXPECT_TRUE(resolved.ok);
    EXPECT_EQ(resolved.text, "{\"b\":1,\"a\":\"\xEF\xBF\xBD\"}");
    // A null result becomes the JSON text "null".
    EXPECT_EQ(webshell::bridge_reply(nullptr).text, "null");
    // A result written as JSON text by its command goes to the page as it stands.
    const auto text = webshell::bridge_reply(webshell::json_text_result(R"({"log":[{"b":1,"a":2}]})"));
    EXPECT_TRUE(text.ok);
    EXPECT_EQ(text.text, R"({"log":[{"b":1,"a":2}]})");

    // An error result is sent with ok false and its text unchanged.
    const auto rejected = webshell::bridge_reply(std::unexpected("not allowed"));
    EXPECT_FALSE(rejected.ok);
    EXPECT_EQ(rejected.text, "not allowed");
}

TEST(BridgeScript, EachViewGetsItsOwnSecretOnlyAsTheScriptsArgument) {
    const auto first = webshell::make_bridge_secret();
    const auto second = webshell::make_bridge_secret();
    // That is 32 random bytes as lowercase hex, two characters per byte.
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(first, second);

    const auto script = webshell::bridge_script(first);
    // Passed to the outer function at its call, so that no function's own source text holds it.
    EXPECT_EQ(script.find(first), script.rfind(first));
    EXPECT_TRUE(script.ends_with("})(\"" + first + "\");\n"));
    // The first "__" in the script must be the one that starts the global name checked here, so
    // none appears earlier.
    EXPECT_EQ(script.find("__"), script.find("__kestmorIpc")) << "every placeholder is filled";
}

} // namespace
