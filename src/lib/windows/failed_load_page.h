#pragma once

#include "webshell/core/window_settings.h"

#include <optional>
#include <string>
#include <string_view>

namespace kestmor {

// Where the main window goes when a page of the service could not be loaded at all: back to the start page,
// "index.html#" followed by the failed page's route (the chat page's route when its path is not a valid
// one), which checks the service, shows its offline panel while it cannot be reached and opens the route
// once it can. A load that failed while the start page itself was shown came right after its check (or while
// its panel was up) and would only fail again: the start page then gets "?failed=" and the reason's word
// before the fragment, shows its panel with that reason and opens the route only when the user asks. A
// failed load of any other origin has no such page: the engine's error page stays.
std::optional<std::string> start_page_after_failed_load(const webshell::FailedLoad& failed,
                                                        std::string_view service_origin);

} // namespace kestmor
