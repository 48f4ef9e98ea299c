#include "shared/internal_window.h"

#include "webshell/core/shell_config.h"
#include "webshell/core/window.h"

namespace kestmor {

bool is_app_page_url(const webshell::Url& url) {
    // The custom scheme serves only our pages, whatever its host; the http form is known by its host alone,
    // with any scheme and port.
    if (url.scheme() == webshell::app_scheme) {
        return true;
    }
    return url.host_record() == webshell::app_local_host_name;
}

bool is_internal_window(webshell::Window& window, std::string_view expected_label) {
    if (window.label() != expected_label) {
        return false;
    }
    const auto url = window.url();
    return url && is_app_page_url(*url);
}

bool is_internal_window(webshell::Window& window, std::initializer_list<std::string_view> expected_labels) {
    for (const auto label : expected_labels) {
        if (is_internal_window(window, label)) {
            return true;
        }
    }
    return false;
}

} // namespace kestmor
