#include "webshell/gtk/libnotify_notifier.h"

#include "webshell/gtk/glib_ptr.h"

#include <libnotify/notify.h>

namespace webshell::gtk {
namespace {

// Notifications are worth showing only while they are fresh; beyond this many waiting, new ones are
// dropped rather than piled up behind a server that does not answer.
constexpr std::size_t max_queued = 16;

void deliver(const Notification& notification, const std::string& desktop_entry) {
    auto shown =
        adopt(notify_notification_new(notification.title.c_str(), notification.body.c_str(), nullptr));
    if (!shown) {
        return;
    }
    notify_notification_set_hint(shown.get(), "desktop-entry", g_variant_new_string(desktop_entry.c_str()));
    GError* raw_error = nullptr;
    notify_notification_show(shown.get(), &raw_error);
    GErrorPtr error(raw_error);
}

} // namespace

LibnotifyNotifier::LibnotifyNotifier(const std::string& application_name, std::string desktop_entry)
    : m_desktop_entry(std::move(desktop_entry)), m_initialized(notify_init(application_name.c_str())) {
    if (m_initialized) {
        m_thread = std::thread([this] { deliver_queued(); });
    }
}

LibnotifyNotifier::~LibnotifyNotifier() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
    }
    m_wake.notify_one();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_initialized) {
        notify_uninit();
    }
}

std::expected<void, std::string> LibnotifyNotifier::show(const Notification& notification) {
    if (!m_initialized) {
        return std::unexpected("the notification library could not start");
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.size() >= max_queued) {
            return std::unexpected("the notification server is not answering");
        }
        m_queue.push_back(notification);
    }
    m_wake.notify_one();
    return {};
}

void LibnotifyNotifier::deliver_queued() {
    // libnotify's connection to the server is made on this thread, under a main context of its own, so that
    // its signals are handled here too and never race with this thread on the main thread.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping) {
            break;
        }
        Notification next = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        deliver(next, m_desktop_entry);
        while (g_main_context_iteration(context, FALSE)) {
        }
        lock.lock();
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

} // namespace webshell::gtk
