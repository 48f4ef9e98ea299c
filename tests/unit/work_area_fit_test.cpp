/*
 * Checks fit_into_work_area and work_area_for against tables of named cases, one assertion per
 * case with its name attached. Fitting shrinks a window to the work area's size where it is
 * larger, then shifts it wholly inside; choosing takes the area that overlaps the window most,
 * else the nearest. Both tests compare areas as text, so a failure prints readable geometry.
 */
#include "webshell/core/work_area_fit.h"

#include <climits>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using webshell::ScreenArea;

// Renders an area as WIDTHxHEIGHT+X+Y, so a mismatch shows in one string.
std::string text(const ScreenArea& area) {
    return std::to_string(area.width) + "x" + std::to_string(area.height) + "+" + std::to_string(area.x) +
           "+" + std::to_string(area.y);
}

TEST(WorkAreaFit, BringsTheWindowWhollyIntoTheWorkArea) {
    const ScreenArea laptop{0, 0, 1024, 768};
    const ScreenArea wide{0, 0, 1440, 900};
    // A second monitor to the right of the first, lower down.
    const ScreenArea second{1440, 100, 1280, 800};
    // A panel of 32 px along the top.
    const ScreenArea below_panel{0, 32, 1440, 868};
    // Areas below are written x, y, width, height: "right of the right edge" puts x at 1440 − 800
    // = 640, and "below the bottom" puts y at 900 − 780 = 120.
    struct Case {
        const char* name;
        ScreenArea window;
        ScreenArea area;
        ScreenArea fitted;
    };
    // "no size" shows a width of 0 and a height of −5 both become 1. "far beyond int range"
    // expects 640 and 0 where x + width would overflow an int.
    const std::vector<Case> cases = {
        {"fits already", {100, 50, 800, 600}, wide, {100, 50, 800, 600}},
        {"fills the area exactly", {0, 0, 1024, 768}, laptop, {0, 0, 1024, 768}},
        {"too big both ways", {0, 0, 1200, 820}, laptop, {0, 0, 1024, 768}},
        {"too tall only", {200, 0, 600, 1000}, laptop, {200, 0, 600, 768}},
        {"too big and off-screen", {600, 500, 1400, 1000}, laptop, {0, 0, 1024, 768}},
        {"below the bottom", {100, 915, 1120, 780}, wide, {100, 120, 1120, 780}},
        {"right of the right edge", {2000, 100, 800, 600}, wide, {640, 100, 800, 600}},
        {"left of the left edge", {-900, 100, 800, 600}, wide, {0, 100, 800, 600}},
        {"above the top", {100, -700, 800, 600}, wide, {100, 0, 800, 600}},
        {"partly off the bottom right", {1000, 700, 800, 600}, wide, {640, 300, 800, 600}},
        {"partly off the top left", {-50, -20, 800, 600}, wide, {0, 0, 800, 600}},
        {"on a second monitor", {1500, 200, 800, 600}, second, {1500, 200, 800, 600}},
        {"partly off a second monitor", {2400, 50, 800, 600}, second, {1920, 100, 800, 600}},
        {"too big for a second monitor", {1300, 0, 1400, 1000}, second, {1440, 100, 1280, 800}},
        {"under a top panel", {100, 0, 800, 600}, below_panel, {100, 32, 800, 600}},
        {"too tall under a top panel", {0, 0, 1200, 900}, below_panel, {0, 32, 1200, 868}},
        {"no size", {10, 10, 0, -5}, wide, {10, 10, 1, 1}},
        {"far beyond int range", {INT_MAX - 10, INT_MIN + 10, 800, 600}, wide, {640, 0, 800, 600}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(webshell::fit_into_work_area(c.window, c.area)), text(c.fitted)) << c.name;
    }
}

TEST(WorkAreaFit, PicksTheWorkAreaThatShowsMostOfTheWindowElseTheNearest) {
    const ScreenArea left{0, 0, 1440, 900};
    const ScreenArea right{1440, 100, 1280, 800};
    const std::vector<ScreenArea> both{left, right};
    struct Case {
        const char* name;
        ScreenArea window;
        ScreenArea chosen;
    };
    // "mostly on the right" spans x 1300 to 2100, overlapping the left area by 140 × 600 and the
    // right by 660 × 600. "above the right" overlaps neither; it lies 10 px above the right area
    // but 160 px past the left one.
    const std::vector<Case> cases = {
        {"wholly on the left", {100, 100, 800, 600}, left},
        {"wholly on the right", {1600, 200, 800, 600}, right},
        {"mostly on the right", {1300, 200, 800, 600}, right},
        {"mostly on the left", {1000, 200, 800, 600}, left},
        {"below both, nearer the left", {200, 1200, 800, 600}, left},
        {"beyond the right", {3000, 300, 800, 600}, right},
        {"above the right, in the gap its offset leaves", {1600, 0, 400, 90}, right},
        {"left of everything", {-2000, 300, 800, 600}, left},
    };
    for (const auto& c : cases) {
        const auto chosen = webshell::work_area_for(c.window, both);
        ASSERT_TRUE(chosen) << c.name;
        EXPECT_EQ(text(*chosen), text(c.chosen)) << c.name;
    }
    // With no work areas there is nothing to choose, so the result is empty.
    EXPECT_FALSE(webshell::work_area_for({0, 0, 100, 100}, {}));
}

} // namespace
