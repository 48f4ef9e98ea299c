/*
 * Checks that data_url writes "data:", the MIME type, ";base64," and the padded base64 of the
 * bytes. Also checks that long input gets no line breaks, and that webshell::base64_append adds to
 * existing text with each chunk padded on its own.
 */
#include "shared/data_url.h"
#include "webshell/core/base64.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(DataUrl, JoinsTheMimeTypeAndThePaddedBase64) {
    const struct {
        std::string_view mime;
        std::string_view bytes;
        std::string_view url;
    } cases[] = {
        {"image/png", "", "data:image/png;base64,"},
        {"image/jpeg", "f", "data:image/jpeg;base64,Zg=="},
        {"image/jpeg", "fo", "data:image/jpeg;base64,Zm8="},
        {"image/png", "foobar", "data:image/png;base64,Zm9vYmFy"},
        {"image/png", "\xfb\xff\xbf", "data:image/png;base64,+/+/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kestmor::data_url(c.mime, bytes_of(c.bytes)), c.url) << c.bytes;
    }
}

TEST(DataUrl, ALargePictureHasNoLineBreaks) {
    // 3,000,001 bytes is not a multiple of three, so the end needs padding. The formula fills the
    // bytes with varied values.
    std::vector<std::uint8_t> bytes(3'000'001);
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        bytes[index] = static_cast<std::uint8_t>(index * 131 + (index >> 9));
    }
    const std::string url = kestmor::data_url("image/png", bytes);
    EXPECT_EQ(url, "data:image/png;base64," + webshell::base64_encode(bytes));
    // 22 is the length of "data:image/png;base64,".
    EXPECT_EQ(url.size(), 22 + webshell::base64_encoded_size(bytes.size()));
    EXPECT_EQ(url.find('\n'), std::string::npos);
}

TEST(Base64Append, AppendsAfterTheTextAlreadyThere) {
    std::string text = "prefix:";
    // Each append is padded on its own: "foob" ends in "Yg==", and "ar" is then encoded after it
    // instead of being joined with it.
    webshell::base64_append(text, bytes_of("foob"));
    webshell::base64_append(text, bytes_of(""));
    webshell::base64_append(text, bytes_of("ar"));
    EXPECT_EQ(text, "prefix:Zm9vYg==YXI=");
}

} // namespace
