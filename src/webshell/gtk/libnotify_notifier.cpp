#include "webshell/gtk/libnotify_notifier.h"

#include "webshell/gtk/glib_ptr.h"

#include <libnotify/notify.h>

namespace webshell::gtk {

LibnotifyNotifier::LibnotifyNotifier(const std::string& application_name, std::string desktop_entry,
                                     AsyncRuntime& runtime)
    : m_desktop_entry(std::move(desktop_entry)), m_runtime(runtime),
      m_initialized(notify_init(application_name.c_str())) {}

LibnotifyNotifier::~LibnotifyNotifier() {
    if (m_initialized) {
        notify_uninit();
    }
}

std::expected<void, std::string> LibnotifyNotifier::show(const Notification& notification) {
    if (!m_initialized) {
        return std::unexpected("the notification library could not start");
    }
    // The answer of the server is not waited for: a failure there is not the caller's concern.
    m_runtime.spawn([notification, desktop_entry = m_desktop_entry] {
        auto shown =
            adopt(notify_notification_new(notification.title.c_str(), notification.body.c_str(), nullptr));
        if (!shown) {
            return;
        }
        notify_notification_set_hint(shown.get(), "desktop-entry",
                                     g_variant_new_string(desktop_entry.c_str()));
        GError* raw_error = nullptr;
        notify_notification_show(shown.get(), &raw_error);
        GErrorPtr error(raw_error);
    });
    return {};
}

} // namespace webshell::gtk
