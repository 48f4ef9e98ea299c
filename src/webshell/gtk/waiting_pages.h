#pragma once

#include "webshell/gtk/glib_ptr.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace webshell::gtk {

class GtkWebviewWindow;

// Holds back the pages of the windows made with PageLoad::after_other_windows until the other windows have
// begun to show a remote page (a local start page first checks the server, then hands over to it), and a
// moment more, or until a longest wait has passed (a start page that finds the server unreachable stays).
// Each new web page costs a web process, and its start would otherwise compete with the start of the page
// that the user is waiting for. A window shown earlier loads its page itself.
class WaitingPages {
public:
    using LiveWindows = std::function<std::vector<std::shared_ptr<GtkWebviewWindow>>()>;

    // For the remote page's document and its first requests to go out before a new web process starts. Not
    // more: the page must be ready when a person reaches for a shortcut, even on a busy machine where a web
    // process needs seconds to start.
    static constexpr std::chrono::milliseconds settle_time{200};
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
