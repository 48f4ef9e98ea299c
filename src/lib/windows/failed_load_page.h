#pragma once

#include "webshell/core/url.h"

#include <optional>
#include <string>
#include <string_view>

namespace kestmor {

// Where the main window goes when a page of the service could not be loaded at all: back to the start page,
// "index.html#" followed by the failed page's route (the chat page's route when its path is not a valid
// one), which checks the service, shows its offline panel while it cannot be reached and opens the route
// once it can. A failed load of any other origin has no such page: the engine's error page stays.
std::optional<std::string> start_page_after_failed_load(const webshell::Url& failed,
                                                        std::string_view service_origin);

} // namespace kestmor
