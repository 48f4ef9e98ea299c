#pragma once

#include <filesystem>
#include <utility>
#include <vector>

namespace webshell {

enum class WindowEventKind {
    close_requested,
    focus_gained,
    focus_lost,
    moved,
    resized,
    destroyed,
    // A drag of files came over a window that takes file drops.
    drag_entered,
    // That drag went away again without a drop.
    drag_left,
    // Files were dropped on a window that takes file drops.
    file_drop,
};

// One event of a window, handed to the application's one window-event handler on the main thread.
class WindowEvent {
public:
    explicit WindowEvent(WindowEventKind kind) : m_kind(kind) {}
    static WindowEvent drag_entered(std::vector<std::filesystem::path> paths) {
        return with_paths(WindowEventKind::drag_entered, std::move(paths));
    }
    static WindowEvent file_drop(std::vector<std::filesystem::path> paths) {
        return with_paths(WindowEventKind::file_drop, std::move(paths));
    }

    WindowEventKind kind() const { return m_kind; }

    // For close_requested: keep the window open. The handler decides within its call.
    void prevent_close() { m_close_prevented = true; }
    bool close_prevented() const { return m_close_prevented; }

    // For drag_entered and file_drop: the dragged files' paths, in the order the drag gave them.
    const std::vector<std::filesystem::path>& paths() const { return m_paths; }

private:
    static WindowEvent with_paths(WindowEventKind kind, std::vector<std::filesystem::path> paths) {
        WindowEvent event(kind);
        event.m_paths = std::move(paths);
        return event;
    }

    WindowEventKind m_kind;
    bool m_close_prevented = false;
    std::vector<std::filesystem::path> m_paths;
};

} // namespace webshell
