/*
 * Checks that base64_encode pads each input length correctly and uses '+' and '/' for the last two
 * alphabet entries.
 */
#include "webshell/core/base64.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(Base64, EncodesTheStandardVectors) {
    // RFC 4648 section 10, which covers every padding length.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(webshell::base64_encode(bytes), text) << bytes;
    }
}

TEST(Base64, UsesThePlusSlashAlphabetForHighBytes) {
    // The groups are 111110 111111 111110 111111 (62, 63, 62, 63, giving "+/+/"), then 0, 1, 2, 3
    // (giving "ABCD").
    const std::string bytes = {'\xfb', '\xff', '\xbf', '\x00', '\x10', '\x83'};
    EXPECT_EQ(webshell::base64_encode(bytes), "+/+/ABCD");
}

} // namespace
