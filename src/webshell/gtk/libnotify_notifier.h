#pragma once

#include "webshell/core/services/notifications.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace webshell::gtk {

// Desktop notifications through libnotify. libnotify keeps global state without a lock and its show call
// waits for the server's answer, so every call of it runs on one thread of its own: a slow or missing
// notification server holds up neither the main thread nor the application's other work, nor the end of the
// program (see the destructor).
class LibnotifyNotifier : public Notifier {
public:
    // Call on the main thread. `desktop_entry` names the program's desktop entry (its identifier), which lets
    // the desktop show the program's name and icon with each notification.
    LibnotifyNotifier(const std::string& application_name, std::string desktop_entry);
    // Drops what is still queued and waits a moment for the thread to end. A notification that the server
    // has not answered by then is left to its thread, which the end of the process takes with it.
    ~LibnotifyNotifier() override;
    LibnotifyNotifier(const LibnotifyNotifier&) = delete;
    LibnotifyNotifier& operator=(const LibnotifyNotifier&) = delete;

    // Queues the notification and returns at once; fails only when the library could not start or the queue
    // is full (a server that stopped answering).
    std::expected<void, std::string> show(const Notification& notification) override;

private:
    // What the thread shares with this object; the thread keeps it alive for as long as it runs.
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Notification> queue;
        bool stopping = false;
        bool finished = false;
        std::condition_variable done;
    };
    static void deliver_queued(const std::shared_ptr<Shared>& shared, const std::string& desktop_entry);

    bool m_initialized = false;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    std::thread m_thread;
};

// Shows one notification for a process that ends right after it, waiting at most `bound` for the server.
// The thread that shows it is left to the end of the process when the server does not answer in time.
std::expected<void, std::string> show_notification_before_exit(const std::string& application_name,
                                                               const std::string& desktop_entry,
                                                               const Notification& notification,
                                                               std::chrono::milliseconds bound);

} // namespace webshell::gtk
