#pragma once

#include <string_view>

namespace webshell {

class Url;

// What the engine tells about a navigation that a click on a link started. "control" stands for the
// platform's command key as well: on this desktop the two are one key.
struct LinkClick {
    bool primary_button = false;
    bool control = false;
    bool shift = false;
    bool alt = false;
    // The link asks for a new window: its own target, or the page's base target, is "_blank".
    bool blank_target = false;
};

// The opener service's rule for clicked links, in every window: a plain primary click (neither control nor
// alt) on a link aimed at a new window, or a primary click with control or shift held on any link, opens an
// http, https, mailto or tel link with the system opener instead of in the page.
bool opens_with_system_opener(const LinkClick& click, const Url& url);

} // namespace webshell
