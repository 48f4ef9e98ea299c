#pragma once

#include "webshell/core/async_runtime.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace webshell {

// The aspects of a window that are kept across runs.
enum class WindowStateFlag : unsigned {
    size = 1u << 0,
    position = 1u << 1,
    maximized = 1u << 2,
    visible = 1u << 3,
    decorations = 1u << 4,
    fullscreen = 1u << 5,
};

struct WindowStateFlags {
    unsigned bits = 0;
    static WindowStateFlags all() { return {0x3f}; }
    bool has(WindowStateFlag flag) const { return (bits & unsigned(flag)) != 0; }
};

// One window's kept state. Size is the inner size and position the outer top-left corner, both in logical
// pixels; they describe the window as it was last seen neither maximized nor full screen, so that it comes
// back at that size when it leaves either state.
struct WindowState {
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    bool operator==(const WindowState&) const = default;
};

struct WindowStateSettings {
    std::vector<std::string> excluded_labels;
    WindowStateFlags flags = WindowStateFlags::all();
    std::string file_name = ".window-state.json";
};

// How the store reads and writes its file: the platform's atomic writer and whole-file reader. A reader
// answers none when there is no file.
struct WindowStateFiles {
    std::function<std::expected<void, std::string>(const std::filesystem::path&, std::string_view)> write;
    std::function<std::expected<std::optional<std::string>, std::string>(const std::filesystem::path&)> read;
};

// The window-state file: one record per window label, read once when the program starts, written again a
// moment after the last change (so a window being dragged costs one write, not one per step) and at exit.
// Writes replace the file whole through the platform's atomic writer, so a crash never leaves half a file. A
// failed write keeps the changes for the next write and says so in one line on standard error.
class WindowStateStore {
public:
    // `directory` absent: nothing is read or written (the data directory is unknown).
    WindowStateStore(std::optional<std::filesystem::path> directory, WindowStateSettings settings,
                     AsyncRuntime* runtime, WindowStateFiles files,
                     std::chrono::milliseconds save_delay = std::chrono::milliseconds(500));
    ~WindowStateStore();

    const WindowStateSettings& settings() const { return m_settings; }
    bool tracks(std::string_view label) const;

    // The state kept for the label from an earlier run or from this one.
    std::optional<WindowState> saved(std::string_view label) const;

    // Takes the window's current state and schedules a write.
    void record(const std::string& label, const WindowState& state);

    // Writes now if anything changed since the last successful write (exit, tests); answers false when the
    // write failed, in which case the changes stay to be written.
    bool flush();

    std::optional<std::filesystem::path> file() const;

private:
    void schedule_save();

    std::optional<std::filesystem::path> m_directory;
    WindowStateSettings m_settings;
    AsyncRuntime* m_runtime;
    WindowStateFiles m_files;
    std::chrono::milliseconds m_save_delay;
    mutable std::mutex m_mutex;
    std::map<std::string, WindowState, std::less<>> m_states;
    // Counts the changes; a write clears the dirty mark only when no change came in while it wrote.
    std::uint64_t m_changes = 0;
    std::uint64_t m_changes_written = 0;
    TimerHandle m_pending_save;
    // Serialises writes, so a timer write and the exit write never interleave.
    std::mutex m_write_mutex;
};

// The JSON form of the file, for the store and its tests.
std::string window_states_to_json(const std::map<std::string, WindowState, std::less<>>& states);
std::map<std::string, WindowState, std::less<>> window_states_from_json(std::string_view text);

} // namespace webshell
