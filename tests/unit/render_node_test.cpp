#include "support/scratch_folder.h"
#include "webshell/linux/render_node.h"

#include <gtest/gtest.h>

namespace {

TEST(RenderNode, OnlyARenderNodeCounts) {
    const test_support::ScratchFolder devices("dri");
    EXPECT_FALSE(webshell::has_render_node(devices.path())) << "an empty folder";
    devices.write("card0", "");
    devices.write("by-path/pci-0000:00:02.0-render", "");
    EXPECT_FALSE(webshell::has_render_node(devices.path())) << "a display device only";
    devices.write("renderD128", "");
    EXPECT_TRUE(webshell::has_render_node(devices.path()));
    EXPECT_FALSE(webshell::has_render_node(devices.path() / "missing")) << "no such folder";
}

} // namespace
