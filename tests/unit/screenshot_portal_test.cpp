#include "webshell/linux/screenshot_portal.h"

#include <array>
#include <gtest/gtest.h>

namespace {

using webshell::LayoutArea;
using webshell::monitor_in_screenshot;

TEST(ScreenshotPortal, RequestPathFollowsTheCallersUniqueName) {
    EXPECT_EQ(webshell::portal_request_path(":1.42", "kestmor7"),
              "/org/freedesktop/portal/desktop/request/1_42/kestmor7");
    EXPECT_EQ(webshell::portal_request_path(":1.2.3", "t"),
              "/org/freedesktop/portal/desktop/request/1_2_3/t");
}

TEST(ScreenshotPortal, OnlyAnAcceptedResponseWithAUriGivesAPicture) {
    EXPECT_EQ(webshell::screenshot_uri(0, "file:///tmp/out.png").value(), "file:///tmp/out.png");
    struct Case {
        std::uint32_t response;
        std::optional<std::string> uri;
        std::string says;
    };
    const std::vector<Case> refusals = {
        {0, std::nullopt, "without a picture"},
        {0, "", "without a picture"},
        {1, "file:///tmp/out.png", "refused the screenshot (cancelled)"},
        {2, std::nullopt, "refused the screenshot (it failed"},
        {7, std::nullopt, "(response 7)"},
    };
    for (const auto& [response, uri, says] : refusals) {
        const auto answer = webshell::screenshot_uri(response, uri);
        ASSERT_FALSE(answer) << response;
        EXPECT_NE(answer.error().find(says), std::string::npos) << answer.error();
    }
}

TEST(ScreenshotPortal, RemovesOnlyFilesInsideATemporaryFolder) {
    const std::array<std::filesystem::path, 2> temporary{"/tmp", "/run/user/1000/tmp/"};
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/tmp/out.png", true},
        {"/tmp/screenshots/out.png", true},
        {"/run/user/1000/tmp/shot.png", true},
        {"/tmp/./a/../out.png", true},
        // A folder's name that merely starts like a temporary one, a way out of it, or the folder itself.
        {"/tmpfiles/out.png", false},
        {"/tmp/../home/user/Pictures/shot.png", false},
        {"/tmp", false},
        {"/home/user/Pictures/Screenshots/shot.png", false},
        {"tmp/out.png", false},
    };
    for (const auto& [file, removable] : cases) {
        EXPECT_EQ(webshell::lies_in_temporary_folder(file, temporary), removable) << file;
    }
    // The root folder as a "temporary folder" would make every file removable.
    const std::array<std::filesystem::path, 1> root{"/"};
    EXPECT_FALSE(webshell::lies_in_temporary_folder("/home/user/shot.png", root));
}

TEST(ScreenshotPortal, FindsEachMonitorInAPictureOfTheWholeLayout) {
    // Two monitors side by side, the second lower and smaller; the layout starts left of zero.
    const std::array<LayoutArea, 2> layout{LayoutArea{-1440, 0, 1440, 900}, LayoutArea{0, 100, 1280, 800}};
    struct Case {
        const char* what;
        std::uint32_t width;
        std::uint32_t height;
        LayoutArea monitor;
        LayoutArea expected;
    };
    const std::vector<Case> cases = {
        {"at the layout's own scale", 2720, 900, layout[0], {0, 0, 1440, 900}},
        {"the second one", 2720, 900, layout[1], {1440, 100, 1280, 800}},
        {"drawn at twice the scale", 5440, 1800, layout[1], {2880, 200, 2560, 1600}},
        // At 1.5 the edges fall on whole pixels once rounded: no gap and no overlap between neighbours.
        {"drawn at one and a half", 4080, 1350, layout[1], {2160, 150, 1920, 1200}},
    };
    for (const auto& [what, width, height, monitor, expected] : cases) {
        const auto area = monitor_in_screenshot(layout, monitor, width, height);
        ASSERT_TRUE(area) << what << ": " << area.error();
        EXPECT_EQ(std::tie(area->x, area->y, area->width, area->height),
                  std::tie(expected.x, expected.y, expected.width, expected.height))
            << what;
    }
}

TEST(ScreenshotPortal, AMonitorOutsideThePictureIsAnError) {
    const std::array<LayoutArea, 1> layout{LayoutArea{0, 0, 1440, 900}};
    EXPECT_FALSE(monitor_in_screenshot(layout, {1440, 0, 1280, 800}, 1440, 900));
    EXPECT_FALSE(monitor_in_screenshot(layout, layout[0], 0, 900));
    EXPECT_FALSE(monitor_in_screenshot({}, layout[0], 1440, 900));
    // A monitor that reaches past the layout is kept to the picture.
    const auto partly = monitor_in_screenshot(layout, {1000, 500, 1000, 1000}, 1440, 900);
    ASSERT_TRUE(partly);
    EXPECT_EQ(std::tie(partly->x, partly->y, partly->width, partly->height),
              std::make_tuple(1000, 500, 440, 400));
}

TEST(ScreenshotPortal, CutsTheAreaRowByRow) {
    auto picture = webshell::RgbaImage::uninitialised(4, 3);
    for (std::size_t i = 0; i < picture.size_bytes(); ++i) {
        picture.pixels[i] = std::uint8_t(i);
    }
    const auto part = webshell::cut_picture(picture, {1, 1, 2, 2});
    ASSERT_EQ(part.width, 2u);
    ASSERT_EQ(part.height, 2u);
    const std::vector<std::uint8_t> expected = {20, 21, 22, 23, 24, 25, 26, 27,
                                                36, 37, 38, 39, 40, 41, 42, 43};
    EXPECT_EQ(std::vector<std::uint8_t>(part.pixels.get(), part.pixels.get() + part.size_bytes()), expected);
}

} // namespace
