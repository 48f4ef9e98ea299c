#pragma once

#include <string>
#include <string_view>

namespace webshell {
class App;
}

namespace kestmor {

// The service origin of the compiled-in configuration ("https://host", no port, no trailing slash).
std::string_view service_origin(const webshell::App& app);

// The host of the service origin as the URL parser gives it (lower case), to compare page URLs with.
std::string service_host(const webshell::App& app);

} // namespace kestmor
