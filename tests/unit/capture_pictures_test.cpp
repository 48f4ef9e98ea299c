#include "capture/capture_frame.h"
#include "shared/app_state.h"
#include "support/invoke_call.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using fake::invoke;
using fake::rejected;
using fake::resolved;
using nlohmann::json;

json region(double x0, double y0, double x1, double y1) {
    return json{{"x0", x0}, {"y0", y0}, {"x1", x1}, {"y1", y1}};
}

std::vector<std::uint8_t> base64_decode(std::string_view text) {
    std::array<int, 256> values{};
    values.fill(-1);
    const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        values[std::uint8_t(alphabet[i])] = int(i);
    }
    std::vector<std::uint8_t> bytes;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : text) {
        if (values[std::uint8_t(c)] < 0) {
            break;
        }
        buffer = (buffer << 6) | std::uint32_t(values[std::uint8_t(c)]);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(std::uint8_t(buffer >> bits));
        }
    }
    return bytes;
}

// The width and height that a PNG data URL's header states.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& data_url) {
    const auto bytes = base64_decode(data_url.substr(data_url.find(',') + 1));
    const auto read = [&](std::size_t at) {
        return std::uint32_t(bytes.at(at)) << 24 | std::uint32_t(bytes.at(at + 1)) << 16 |
               std::uint32_t(bytes.at(at + 2)) << 8 | std::uint32_t(bytes.at(at + 3));
    };
    return {read(16), read(20)};
}

class CapturePictures : public testing::Test {
protected:
    void SetUp() override { app = fake::make_command_app(); }
    void TearDown() override { kestmor::lock_capture_frame()->reset(); }

    // A frozen screen of flat grey with a gradient, as a capture holds it.
    static void hold_frame(std::uint32_t width, std::uint32_t height) {
        auto frame = webshell::RgbaImage::uninitialised(width, height);
        for (std::size_t i = 0; i < frame.size_bytes(); ++i) {
            frame.pixels[i] = std::uint8_t(i % 4 == 3 ? 255 : (i / 4) % 251);
        }
        *kestmor::lock_capture_frame() = std::move(frame);
    }
    std::vector<std::string> session_shots() {
        return app->state<kestmor::SharedAppState>().lock()->session_shots;
    }

    std::unique_ptr<fake::FakeApp> app;
};

TEST_F(CapturePictures, OnlyTheCaptureWindowMayAskAndOnlyWhileACaptureRuns) {
    for (const char* label : {"quick", "main", "computer"}) {
        EXPECT_EQ(rejected(*invoke(*app, label, "capture_image")), "not allowed") << label;
        EXPECT_EQ(rejected(*invoke(*app, label, "capture_finish", region(0, 0, 1, 1))), "not allowed")
            << label;
    }
    EXPECT_EQ(rejected(*invoke(*app, "capture", "capture_image")), "no capture");
    EXPECT_EQ(rejected(*invoke(*app, "capture", "capture_finish", region(0, 0, 1, 1))), "no capture");
}

TEST_F(CapturePictures, TheScreenComesAsAJpegDataUrl) {
    hold_frame(64, 40);
    const auto picture = resolved(*invoke(*app, "capture", "capture_image"));
    ASSERT_TRUE(picture.is_string());
    // "/9j/" is the base64 of a JPEG's start-of-image marker.
    EXPECT_TRUE(picture.get<std::string>().starts_with("data:image/jpeg;base64,/9j/")) << picture;
}

TEST_F(CapturePictures, ShotsAreCutAtTheFramesFullResolutionUpToEight) {
    hold_frame(2880, 1800);
    EXPECT_EQ(resolved(*invoke(*app, "capture", "capture_finish", region(1, 1, 0, 0))), 1);
    ASSERT_EQ(session_shots().size(), 1u);
    EXPECT_TRUE(session_shots()[0].starts_with("data:image/png;base64,iVBORw0KGgo"));
    EXPECT_EQ(png_size(session_shots()[0]), (std::pair<std::uint32_t, std::uint32_t>{2880, 1800}));

    EXPECT_EQ(resolved(*invoke(*app, "capture", "capture_finish", region(0.25, 0.5, 0.5, 0.75))), 2);
    EXPECT_EQ(png_size(session_shots()[1]), (std::pair<std::uint32_t, std::uint32_t>{720, 450}));

    // 8 pixels is the smallest side a shot may have; 7 is refused and changes nothing.
    const double pixel = 1.0 / 2880;
    EXPECT_EQ(resolved(*invoke(*app, "capture", "capture_finish", region(0, 0, 8 * pixel, 0.5))), 3);
    EXPECT_EQ(rejected(*invoke(*app, "capture", "capture_finish", region(0, 0, 7 * pixel, 0.5))),
              "too small");
    EXPECT_EQ(session_shots().size(), 3u);

    for (int shot = 4; shot <= 8; ++shot) {
        EXPECT_EQ(resolved(*invoke(*app, "capture", "capture_finish", region(0, 0, 0.1, 0.1))), shot);
    }
    const auto eight = session_shots();
    EXPECT_EQ(resolved(*invoke(*app, "capture", "capture_finish", region(0, 0, 1, 1))), 8);
    EXPECT_EQ(session_shots(), eight);
}

} // namespace
