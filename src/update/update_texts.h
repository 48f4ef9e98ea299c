#pragma once

#include "shared/ui_language.h"
#include "webshell/core/services/notifications.h"

#include <string>
#include <string_view>

namespace kestmor {

// The texts of the update checks and the install task, in the language of the check or task that shows them.

// The tray's update item once a check has found a release.
std::string install_item_text(UiLanguage language, std::string_view version);
// The tray's update item while a download runs.
std::string downloading_item_text(UiLanguage language);

// A manual check found nothing newer than the running version.
webshell::Notification up_to_date_notification(UiLanguage language, std::string_view running_version);
// A manual check failed.
webshell::Notification check_failed_notification(UiLanguage language);
// A check found a release.
webshell::Notification release_notification(UiLanguage language, std::string_view version);
// The download, the signature check or the install failed; the user is sent to the service's
// download page on `service_host`.
webshell::Notification install_failed_notification(UiLanguage language, std::string_view service_host);
// The same when the package came in too slowly.
webshell::Notification download_too_slow_notification(UiLanguage language, std::string_view service_host);
// The release is installed, but the program did not restart into it: it starts at the next start.
webshell::Notification installed_notification(UiLanguage language, std::string_view version);
// The new version `failed` did not start after the update's restart; `running` runs again in its place.
webshell::Notification not_started_notification(UiLanguage language, std::string_view failed,
                                                std::string_view running);

} // namespace kestmor
