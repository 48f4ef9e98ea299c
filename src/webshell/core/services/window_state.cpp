/*
 * Keeps each window's size, position and flags as a JSON object keyed by window label. The
 * constructor loads the file once. record updates the in-memory map under m_mutex, bumps a change
 * counter and restarts a delayed timer whose callback, flush, writes a snapshot outside that lock
 * under m_write_mutex. The destructor cancels the timer and flushes, so pending changes still
 * reach the disk.
 */
#include "webshell/core/services/window_state.h"

#include "webshell/core/diagnostics.h"
#include "webshell/core/json_text.h"

#include <algorithm>
#include <cstdint>

namespace webshell {
namespace {

// Copies one member into target only when it exists and has the matching JSON type. A missing,
// mistyped or out-of-range value leaves the default in place, so one bad field does not discard
// the window's record.
template <class T>
void read_member(const nlohmann::json& object, const char* key, T& target) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return;
    }
    // A bool target accepts only JSON true or false, never a number.
    if constexpr (std::is_same_v<T, bool>) {
        if (found->is_boolean()) {
            target = found->get<bool>();
        }
    } else if (found->is_number_unsigned()) {
        // Read as unsigned: a number of 2^63 or more read as a signed one would come out negative.
        if (found->get<std::uint64_t>() <= std::uint64_t(INT32_MAX)) {
            target = int(found->get<std::uint64_t>());
        }
    } else if (found->is_number_integer() && found->get<std::int64_t>() >= INT32_MIN &&
               found->get<std::int64_t>() <= INT32_MAX) {
        target = int(found->get<std::int64_t>());
    }
}

} // namespace

std::string window_states_to_json(const std::map<std::string, WindowState, std::less<>>& states) {
    // ordered_json writes members in insertion order, and labels come out sorted because std::map
    // iterates in key order.
    auto root = nlohmann::ordered_json::object();
    for (const auto& [label, state] : states) {
        root[label] = {{"width", state.width},
                       {"height", state.height},
                       {"x", state.x},
                       {"y", state.y},
                       {"maximized", state.maximized},
                       {"visible", state.visible},
                       {"decorated", state.decorated},
                       {"fullscreen", state.fullscreen}};
    }
    return root.dump(2) + "\n";
}

std::map<std::string, WindowState, std::less<>> window_states_from_json(std::string_view text) {
    std::map<std::string, WindowState, std::less<>> states;
    const auto root = parse_json(text);
    // Unparsable text or a non-object root gives an empty map, so every window starts at its
    // defaults.
    if (!root || !root->is_object()) {
        return states;
    }
    for (const auto& [label, object] : root->items()) {
        if (!object.is_object()) {
            continue;
        }
        WindowState state;
        read_member(object, "width", state.width);
        read_member(object, "height", state.height);
        read_member(object, "x", state.x);
        read_member(object, "y", state.y);
        read_member(object, "maximized", state.maximized);
        read_member(object, "visible", state.visible);
        read_member(object, "decorated", state.decorated);
        read_member(object, "fullscreen", state.fullscreen);
        states.emplace(label, state);
    }
    return states;
}

WindowStateStore::WindowStateStore(std::optional<std::filesystem::path> directory,
                                   WindowStateSettings settings, AsyncRuntime* runtime,
                                   WindowStateFiles files, std::chrono::milliseconds save_delay)
    : m_directory(std::move(directory)), m_settings(std::move(settings)), m_runtime(runtime),
      m_files(std::move(files)), m_save_delay(save_delay) {
    const auto path = file();
    // Without a directory or a reader, the store starts empty.
    if (!path || !m_files.read) {
        return;
    }
    // A file that cannot be read leaves every window at its default place; the next write replaces it.
    const auto text = m_files.read(*path);
    if (!text) {
        report("cannot read the window state " + path->string() + ": " + text.error());
    } else if (*text) {
        m_states = window_states_from_json(**text);
    }
}

WindowStateStore::~WindowStateStore() {
    // Cancelling first keeps the timer from firing into a store being destroyed; the flush then
    // writes what that timer would have written.
    m_pending_save.cancel();
    flush();
}

std::optional<std::filesystem::path> WindowStateStore::file() const {
    if (!m_directory) {
        return std::nullopt;
    }
    return *m_directory / m_settings.file_name;
}

bool WindowStateStore::tracks(std::string_view label) const {
    return std::ranges::find(m_settings.excluded_labels, label) == m_settings.excluded_labels.end();
}

std::optional<WindowState> WindowStateStore::saved(std::string_view label) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_states.find(label);
    if (found == m_states.end()) {
        return std::nullopt;
    }
    return found->second;
}

void WindowStateStore::record(const std::string& label, const WindowState& state) {
    if (!tracks(label)) {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        auto& kept = m_states[label];
        // An unchanged state skips the save only when nothing is pending. While an earlier change
        // is still unwritten, the change is counted again and a save is rescheduled, so a failed
        // write gets retried.
        if (kept == state && m_changes == m_changes_written) {
            return;
        }
        kept = state;
        ++m_changes;
    }
    schedule_save();
}

void WindowStateStore::schedule_save() {
    if (!m_runtime) {
        return;
    }
    std::lock_guard lock(m_mutex);
    // Each record restarts the delay, so a drag of many steps ends in one write, m_save_delay
    // after the last step.
    m_pending_save.cancel();
    m_pending_save = m_runtime->after(m_save_delay, [this] { flush(); });
}

bool WindowStateStore::flush() {
    std::lock_guard write_lock(m_write_mutex);
    const auto path = file();
    std::string text;
    std::uint64_t changes = 0;
    {
        std::lock_guard lock(m_mutex);
        // Nothing to write counts as success, and so does having no file or no writer.
        if (m_changes == m_changes_written || !path || !m_files.write) {
            return true;
        }
        // The counter is captured together with the snapshot. If record bumps it to 6 while
        // snapshot 5 is being written, m_changes_written becomes 5, the store stays dirty and the
        // next flush writes again.
        changes = m_changes;
        text = window_states_to_json(m_states);
    }
    // The state lock is not held while the disk works, so windows that move meanwhile are not held up.
    const auto written = m_files.write(*path, text);
    if (!written) {
        report("cannot save the window state to " + path->string() + ": " + written.error());
        return false;
    }
    std::lock_guard lock(m_mutex);
    m_changes_written = changes;
    return true;
}

} // namespace webshell
