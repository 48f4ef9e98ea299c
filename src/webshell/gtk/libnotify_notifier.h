#pragma once

#include "webshell/core/services/notifications.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace webshell::gtk {

// Desktop notifications through libnotify. libnotify keeps global state without a lock and its show call
// waits for the server's answer, so every call of it runs on one thread of its own: a slow or missing
// notification server holds up neither the main thread nor the application's other work.
class LibnotifyNotifier : public Notifier {
public:
    // Call on the main thread. `desktop_entry` names the program's desktop entry (its identifier), which lets
    // the desktop show the program's name and icon with each notification.
    LibnotifyNotifier(const std::string& application_name, std::string desktop_entry);
    ~LibnotifyNotifier() override;
    LibnotifyNotifier(const LibnotifyNotifier&) = delete;
    LibnotifyNotifier& operator=(const LibnotifyNotifier&) = delete;

    // Queues the notification and returns at once; fails only when the library could not start or the queue
    // is full (a server that stopped answering).
    std::expected<void, std::string> show(const Notification& notification) override;

private:
    void deliver_queued();

    std::string m_desktop_entry;
    bool m_initialized = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Notification> m_queue;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace webshell::gtk
