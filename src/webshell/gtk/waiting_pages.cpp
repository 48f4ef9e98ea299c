#include "webshell/gtk/waiting_pages.h"

#include "webshell/gtk/gtk_window.h"
#include "webshell/gtk/guarded.h"

#include <algorithm>

namespace webshell::gtk {

WaitingPages::WaitingPages(LiveWindows live_windows) : m_live_windows(std::move(live_windows)) {}

void WaitingPages::update() {
    const auto windows = m_live_windows();
    if (std::ranges::none_of(windows, &GtkWebviewWindow::page_waits)) {
        m_settled.reset();
        m_deadline.reset();
        m_deadline_running = false;
        return;
    }
    if (!m_deadline_running) {
        m_deadline = SourceId(g_timeout_add(guint(longest_wait.count()), on_deadline, this));
        m_deadline_running = true;
    }
    // The app's own local pages do not count as the end of a start: a start page may still be checking a
    // server before it hands over to the remote page, and a new web process would compete with that.
    m_settled.reset();
    const bool others_starting = std::ranges::any_of(
        windows, [](const auto& window) { return !window->page_waits() && !window->remote_page_reached(); });
    if (!others_starting) {
        m_settled = SourceId(g_timeout_add(guint(settle_time.count()), on_settled, this));
    }
}

gboolean WaitingPages::on_settled(gpointer self) {
    auto& pages = *static_cast<WaitingPages*>(self);
    // GLib removes the source that fired.
    pages.m_settled.forget();
    guarded([&] { pages.load_all(); });
    return G_SOURCE_REMOVE;
}

gboolean WaitingPages::on_deadline(gpointer self) {
    auto& pages = *static_cast<WaitingPages*>(self);
    pages.m_deadline.forget();
    pages.m_deadline_running = false;
    guarded([&] { pages.load_all(); });
    return G_SOURCE_REMOVE;
}

void WaitingPages::load_all() {
    m_settled.reset();
    m_deadline.reset();
    m_deadline_running = false;
    for (const auto& window : m_live_windows()) {
        window->load_waiting_page();
    }
}

} // namespace webshell::gtk
