#include "lib/commands/caller_checks.h"

#include "lib/service_origin.h"
#include "lib/windows/labels.h"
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

bool is_service_page_url(const webshell::Url& url, std::string_view service_host) {
    // The parser lower-cases the host and drops a written default port, so ":443" passes and any other
    // port fails. User information, path, query and fragment do not matter.
    return url.scheme() == "https" && url.host_record() == service_host && !url.port_number();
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

bool is_service_main_window(const webshell::App& app, webshell::Window& window) {
    if (window.label() != main_label) {
        return false;
    }
    const auto url = window.url();
    return url && is_service_page_url(*url, service_host(app));
}

} // namespace kestmor
