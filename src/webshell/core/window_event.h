#pragma once

namespace webshell {

enum class WindowEventKind {
    close_requested,
    focus_gained,
    focus_lost,
    moved,
    resized,
    destroyed,
};

// One event of a window, handed to the application's one window-event handler on the main thread.
class WindowEvent {
public:
    explicit WindowEvent(WindowEventKind kind) : m_kind(kind) {}

    WindowEventKind kind() const { return m_kind; }

    // For close_requested: keep the window open. The handler decides within its call.
    void prevent_close() { m_close_prevented = true; }
    bool close_prevented() const { return m_close_prevented; }

private:
    WindowEventKind m_kind;
    bool m_close_prevented = false;
};

} // namespace webshell
