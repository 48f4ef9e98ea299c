/*
 * Decides from the clicked link's button, modifier keys and target whether its URL goes to the
 * system opener instead of the page.
 */
#include "webshell/core/link_click.h"

#include "webshell/core/url.h"

#include <array>

namespace webshell {
namespace {

constexpr std::array<std::string_view, 4> opened_schemes{"http", "https", "mailto", "tel"};

} // namespace

bool opens_with_system_opener(const LinkClick& click, const Url& url) {
    if (!click.primary_button) {
        return false;
    }
    const bool plain_click_on_blank = click.blank_target && !click.control && !click.alt;
    // Shift with a blank target passes as a plain click, while alt without control or shift never
    // passes.
    if (!plain_click_on_blank && !click.control && !click.shift) {
        return false;
    }
    for (const auto scheme : opened_schemes) {
        if (url.scheme() == scheme) {
            return true;
        }
    }
    return false;
}

} // namespace webshell
