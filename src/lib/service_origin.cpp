#include "lib/service_origin.h"

#include "config/app_context.h"
#include "webshell/core/app.h"
#include "webshell/core/url.h"

namespace kestmor {

std::string_view service_origin(const webshell::App& app) {
    return app.state<AppContext>().config.service_origin;
}

std::string service_host(const webshell::App& app) {
    // The build checks the origin's form, so it always parses; an empty host would match no page.
    const auto parsed = webshell::parse_url(service_origin(app));
    return parsed ? parsed->hostname() : std::string();
}

} // namespace kestmor
