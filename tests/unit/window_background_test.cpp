#include "computer/computer_window.h"
#include "lib/windows/window_settings.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace {

std::string read_page(const std::string& name) {
    std::ifstream file(std::string(KESTMOR_SOURCE_DIR) + "/dist-www/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string css_hex(webshell::RgbColour colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text;
}

// A window shows its colour until the page paints, so the two must be the same or the page opens on a
// visible change; each page names its background (the outer colour of the start page's gradient) as its
// theme colour.
TEST(WindowBackground, IsThePagesOwnColour) {
    const std::vector<std::pair<webshell::WindowSettings, std::string>> windows = {
        {kestmor::main_window_settings("index.html", kestmor::StartVisibility::visible,
                                       "https://kestmor.test", {}, {}),
         "index.html"},
        {kestmor::quick_window_settings(false), "quick.html"},
        {kestmor::computer_window_settings(), "computer.html"},
    };
    const std::regex theme_colour(R"re(<meta name="theme-color" content="(#[0-9a-f]{6})">)re");
    for (const auto& [settings, page] : windows) {
        const std::string html = read_page(page);
        std::smatch match;
        ASSERT_TRUE(std::regex_search(html, match, theme_colour)) << page;
        ASSERT_TRUE(settings.background_colour) << page;
        EXPECT_EQ(css_hex(*settings.background_colour), match[1].str()) << page;
        EXPECT_TRUE(
            std::regex_search(html, std::regex("\n  background: [^;\n]*" + match[1].str() + "[^;\n]*;")))
            << page << " paints its body in its theme colour";
    }
}

} // namespace
