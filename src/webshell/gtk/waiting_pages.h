#pragma once

#include "webshell/gtk/glib_ptr.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace webshell::gtk {

class GtkWebviewWindow;

// Holds back the pages of the windows made with PageLoad::after_other_windows until the pages of the other
// windows have loaded and stayed loaded for a moment (a start page that hands over to another page loads
// twice in a row), or until a longest wait has passed. Each new web page costs a web process, and its start
// would otherwise compete with the start of the page that the user is waiting for. A window shown earlier
// loads its page itself.
class WaitingPages {
public:
    using LiveWindows = std::function<std::vector<std::shared_ptr<GtkWebviewWindow>>()>;

    // A start page that checks a server before it hands over may sit loaded for a while between its two
    // loads; on a busy machine that took up to 0.8 s. Long enough for that, short enough that the page is
    // ready before a person has taken in the first one and reaches for a shortcut.
    static constexpr std::chrono::milliseconds settle_time{1500};
    // For pages that never stop loading.
    static constexpr std::chrono::milliseconds longest_wait{10'000};

    explicit WaitingPages(LiveWindows live_windows);
    WaitingPages(const WaitingPages&) = delete;
    WaitingPages& operator=(const WaitingPages&) = delete;

    // To be called when a window is made and whenever a page begins or ends loading.
    void update();

private:
    static gboolean on_settled(gpointer self);
    static gboolean on_deadline(gpointer self);
    void load_all();

    LiveWindows m_live_windows;
    SourceId m_settled;
    SourceId m_deadline;
    bool m_deadline_running = false;
};

} // namespace webshell::gtk
