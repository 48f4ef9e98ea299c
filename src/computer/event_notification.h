#pragma once

#include "webshell/core/services/notifications.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace webshell {
class App;
}

namespace kestmor {

// The notification that an agent event of type `type` raises for the folder, in German or English: for a
// question, an approval or a finished turn, unless the event is `quiet` (the boolean true). The body is cut
// to 200 characters. Whether the Computer window is in front is not asked here.
std::optional<webshell::Notification> event_notification(const nlohmann::json& event, std::string_view type,
                                                         std::string_view folder, bool german);

// Shows the event's notification, if it raises one, unless the Computer window is visible and focused. The
// main thread asks the window and shows it later; the caller does not wait. Failures of the queries and of
// the notification are ignored.
void notify_about_event(webshell::App& app, const nlohmann::json& event, std::string_view type,
                        std::string_view folder);

} // namespace kestmor
