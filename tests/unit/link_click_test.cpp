/*
 * Tests which link clicks the shell hands to the system opener instead of keeping them in the web
 * view. A primary-button click qualifies with a blank target, shift or control, but not with alt
 * alone or with any other button. Of the schemes tried, http, https, mailto and tel are handed
 * over, while the app's own scheme, ftp, file, javascript, data, app and about are not.
 */
#include "webshell/core/link_click.h"
#include "webshell/core/url.h"

#include <gtest/gtest.h>

namespace {

TEST(LinkClick, TheOpenerTakesBlankTargetsAndModifiedClicksOfItsSchemes) {
    using Click = webshell::LinkClick;
    const Click plain{.primary_button = true};
    const Click blank{.primary_button = true, .blank_target = true};
    struct Case {
        const char* name;
        Click click;
        bool opened;
    };
    // Alt cancels a blank target but not control: control with alt still opens, so control
    // outweighs alt.
    const Case cases[] = {
        {"plain click", plain, false},
        {"plain click on a blank target", blank, true},
        {"shift on a blank target", {.primary_button = true, .shift = true, .blank_target = true}, true},
        {"control on a blank target", {.primary_button = true, .control = true, .blank_target = true}, true},
        {"alt on a blank target", {.primary_button = true, .alt = true, .blank_target = true}, false},
        {"control", {.primary_button = true, .control = true}, true},
        {"shift", {.primary_button = true, .shift = true}, true},
        {"alt", {.primary_button = true, .alt = true}, false},
        {"control and alt", {.primary_button = true, .control = true, .alt = true}, true},
        {"another button on a blank target", {.blank_target = true}, false},
        {"another button with control", {.control = true}, false},
        {"no click at all", Click{}, false},
    };
    const auto https = *webshell::parse_url("https://example.com/a");
    for (const auto& c : cases) {
        EXPECT_EQ(webshell::opens_with_system_opener(c.click, https), c.opened) << c.name;
    }

    // Each link is tried as a plain blank-target click, so only its scheme decides the answer.
    for (const char* link : {"http://example.com/", "https://example.com/", "mailto:a@b.test", "tel:+123"}) {
        EXPECT_TRUE(webshell::opens_with_system_opener(blank, *webshell::parse_url(link))) << link;
    }
    for (const char* link : {"kestmor://ask", "ftp://example.com/", "file:///tmp/x", "javascript:void(0)",
                             "data:text/plain,x", "app://localhost/index.html", "about:blank"}) {
        EXPECT_FALSE(webshell::opens_with_system_opener(blank, *webshell::parse_url(link))) << link;
    }
}

} // namespace
