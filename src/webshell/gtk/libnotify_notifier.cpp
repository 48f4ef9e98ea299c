#include "webshell/gtk/libnotify_notifier.h"

#include "webshell/core/diagnostics.h"
#include "webshell/gtk/glib_ptr.h"

#include <chrono>
#include <future>
#include <libnotify/notify.h>

namespace webshell::gtk {
namespace {

// Notifications are worth showing only while they are fresh; beyond this many waiting, new ones are
// dropped rather than piled up behind a server that does not answer.
constexpr std::size_t max_queued = 16;

// How long the end of the program waits for a notification that the server has not answered yet.
constexpr std::chrono::milliseconds exit_wait{200};

bool deliver(const Notification& notification, const std::string& desktop_entry) {
    auto shown =
        adopt(notify_notification_new(notification.title.c_str(), notification.body.c_str(), nullptr));
    if (!shown) {
        return false;
    }
    notify_notification_set_hint(shown.get(), "desktop-entry", g_variant_new_string(desktop_entry.c_str()));
    GError* raw_error = nullptr;
    const bool delivered = notify_notification_show(shown.get(), &raw_error);
    GErrorPtr error(raw_error);
    return delivered;
}

} // namespace

LibnotifyNotifier::LibnotifyNotifier(const std::string& application_name, std::string desktop_entry)
    : m_initialized(notify_init(application_name.c_str())) {
    if (m_initialized) {
        m_thread = std::thread(
            [shared = m_shared, entry = std::move(desktop_entry)] { deliver_queued(shared, entry); });
    }
}

LibnotifyNotifier::~LibnotifyNotifier() {
    bool finished = true;
    {
        std::unique_lock lock(m_shared->mutex);
        m_shared->stopping = true;
        m_shared->queue.clear();
        m_shared->wake.notify_one();
        // An idle thread ends at once; one in the middle of a show waits for the server's answer, which a
        // hung server gives only when the bus's call timeout (25 s) runs out.
        finished = m_shared->done.wait_for(lock, exit_wait, [this] { return m_shared->finished; });
    }
    if (!m_thread.joinable()) {
        return;
    }
    if (!finished) {
        report("the notification server has not answered; not waiting for it any longer");
        m_thread.detach();
        return;
    }
    m_thread.join();
    notify_uninit();
}

std::expected<void, std::string> LibnotifyNotifier::show(const Notification& notification) {
    if (!m_initialized) {
        return std::unexpected("the notification library could not start");
    }
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->queue.size() >= max_queued) {
            return std::unexpected("the notification server is not answering");
        }
        m_shared->queue.push_back(notification);
    }
    m_shared->wake.notify_one();
    return {};
}

void LibnotifyNotifier::deliver_queued(const std::shared_ptr<Shared>& shared,
                                       const std::string& desktop_entry) {
    // libnotify's connection to the server is made on this thread, under a main context of its own, so that
    // its signals are handled here too and never race with this thread on the main thread.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    std::unique_lock lock(shared->mutex);
    while (true) {
        shared->wake.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
        if (shared->stopping) {
            break;
        }
        Notification next = std::move(shared->queue.front());
        shared->queue.pop_front();
        lock.unlock();
        deliver(next, desktop_entry);
        while (g_main_context_iteration(context, FALSE)) {
        }
        lock.lock();
    }
    lock.unlock();
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    lock.lock();
    shared->finished = true;
    shared->done.notify_one();
}

std::expected<void, std::string> show_notification_before_exit(const std::string& application_name,
                                                               const std::string& desktop_entry,
                                                               const Notification& notification,
                                                               std::chrono::milliseconds bound) {
    auto delivered = std::make_shared<std::promise<bool>>();
    auto answer = delivered->get_future();
    // On a thread of its own, so that a server that does not answer holds the caller no longer than the
    // bound.
    std::thread show([=] {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        const bool shown = notify_init(application_name.c_str()) && deliver(notification, desktop_entry);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        delivered->set_value(shown);
    });
    if (answer.wait_for(bound) != std::future_status::ready) {
        // The process ends right after this; the thread goes with it.
        show.detach();
        return std::unexpected("the notification server did not answer within " +
                               std::to_string(bound.count()) + " ms");
    }
    show.join();
    if (!answer.get()) {
        return std::unexpected("no notification server took it");
    }
    notify_uninit();
    return {};
}

} // namespace webshell::gtk
