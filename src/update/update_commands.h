#pragma once

#include <nlohmann/json.hpp>

namespace webshell {
class App;
}

namespace kestmor {

// What any page may learn of the program, keys in this order: "version", "platform", "quick_shortcut",
// "capture", "update" (the pending version or null), "updating".
nlohmann::ordered_json desktop_info(const webshell::App& app);

// The outcome of the service-page check on the window that calls desktop_update.
enum class CallerCheck { passed, refused };

// The service page asks to install the pending update. Only a caller that passed the check, and only while
// a version is pending, starts the install; the pending version is read only for such a caller.
void desktop_update(webshell::App& app, CallerCheck caller);

} // namespace kestmor
