#include "lib/commands/caller_checks.h"

#include "lib/service_origin.h"
#include "shared/internal_window.h"
#include "shared/window_labels.h"
#include "webshell/core/shell_config.h"
#include "webshell/core/window.h"

namespace kestmor {

bool is_service_page_url(const webshell::Url& url, std::string_view service_host) {
    // The parser lower-cases the host and drops a written default port, so ":443" passes and any other
    // port fails. User information, path, query and fragment do not matter.
    return url.scheme() == "https" && url.host_record() == service_host && !url.port_number();
}

bool is_service_main_window(const webshell::App& app, webshell::Window& window) {
    if (window.label() != main_label) {
        return false;
    }
    const auto url = window.url();
    return url && is_service_page_url(*url, service_host(app));
}

} // namespace kestmor
