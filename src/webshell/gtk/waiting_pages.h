#pragma once

#include "webshell/gtk/glib_ptr.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace webshell::gtk {

class GtkWebviewWindow;

// Holds back the pages of the windows made with PageLoad::after_other_windows until the other windows have
// loaded a remote page and stayed loaded for a moment (a local start page that hands over to the remote
// page loads twice in a row, with a wait between), or until a longest wait has passed (a start page that
// finds the server unreachable stays). Each new web page costs a web process, and its start
// would otherwise compete with the start of the page that the user is waiting for. A window shown earlier
// loads its page itself.
class WaitingPages {
public:
    using LiveWindows = std::function<std::vector<std::shared_ptr<GtkWebviewWindow>>()>;

    // The remote page's own first requests (scripts, data) follow its load at once.
    static constexpr std::chrono::milliseconds settle_time{1000};
    // For a start that never reaches a remote page, or pages that never stop loading.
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
