#pragma once

namespace webshell {
class Url;
}

namespace kestmor {

// The Computer window's navigation handler: its web view stays on the app's own pages, that is any URL of
// the app's own scheme (whatever its host) and any URL whose host is the app's local host name (whatever its
// scheme). Everything else, the service and file and data URLs included, is refused.
bool computer_navigation_filter(const webshell::Url& url);

} // namespace kestmor
