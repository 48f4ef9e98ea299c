/*
 * Checks next_zoom_level stepping in, out or back to 1.0 on a fixed ladder of levels that ends at
 * 0.3 and 5.0.
 */
#include "webshell/core/zoom.h"

#include <gtest/gtest.h>

namespace {

using webshell::ZoomStep;

TEST(Zoom, StepsAlongTheLadderAndStopsAtItsEnds) {
    struct Case {
        double from;
        ZoomStep step;
        double to;
    };
    // Off the ladder, 9.0 and 0.1 go to its nearest end. Between rungs, a step goes to the next
    // rung, and 1.0999999 counts as below 1.1.
    const std::vector<Case> cases = {
        {1.0, ZoomStep::in, 1.1},        {1.0, ZoomStep::out, 0.9},   {1.1, ZoomStep::out, 1.0},
        {5.0, ZoomStep::in, 5.0},        {0.3, ZoomStep::out, 0.3},   {9.0, ZoomStep::out, 5.0},
        {0.1, ZoomStep::in, 0.3},        {1.05, ZoomStep::in, 1.1},   {1.05, ZoomStep::out, 1.0},
        {1.0999999, ZoomStep::in, 1.25}, {2.5, ZoomStep::reset, 1.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(webshell::next_zoom_level(c.from, c.step), c.to) << c.from;
    }
}

} // namespace
