#pragma once

#include "webshell/core/async_runtime.h"
#include "webshell/core/services/notifications.h"

#include <string>

namespace webshell::gtk {

// Desktop notifications through libnotify. The D-Bus call runs on the async runtime, so a slow or missing
// notification server never holds up the main thread.
class LibnotifyNotifier : public Notifier {
public:
    // Call on the main thread. `desktop_entry` names the program's desktop entry (its identifier), which lets
    // the desktop show the program's name and icon with each notification.
    LibnotifyNotifier(const std::string& application_name, std::string desktop_entry, AsyncRuntime& runtime);
    ~LibnotifyNotifier() override;

    std::expected<void, std::string> show(const Notification& notification) override;

private:
    std::string m_desktop_entry;
    AsyncRuntime& m_runtime;
    bool m_initialized = false;
};

} // namespace webshell::gtk
