#pragma once

#include "webshell/core/main_thread.h"
#include "webshell/core/window.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace webshell {

enum class PickerKind { single_folder, several_files };

// What a picker answers: the chosen paths in the picker's order, or none when the user cancelled.
using PickedPaths = std::optional<std::vector<std::filesystem::path>>;

// The one answer of one picker. A reply dropped unanswered (the picker went away, the loop ended before it
// was shown) answers "cancelled", so that nobody waits for ever.
class PickerReply {
public:
    explicit PickerReply(std::function<void(PickedPaths)> deliver) : m_deliver(std::move(deliver)) {}
    PickerReply(PickerReply&& other) noexcept : m_deliver(std::exchange(other.m_deliver, nullptr)) {}
    PickerReply& operator=(PickerReply&&) = delete;
    PickerReply(const PickerReply&) = delete;
    PickerReply& operator=(const PickerReply&) = delete;
    ~PickerReply() { answer(std::nullopt); }

    // Later answers are ignored.
    void answer(PickedPaths paths) {
        if (auto deliver = std::exchange(m_deliver, nullptr)) {
            deliver(std::move(paths));
        }
    }

private:
    std::function<void(PickedPaths)> m_deliver;
};

// What an asynchronous picker answers: the chosen paths (none when cancelled), or why no picker was shown.
using PickOutcome = std::expected<PickedPaths, std::string>;
using PickDone = std::function<void(PickOutcome outcome)>;

// The native pickers: a single-folder picker and a several-files picker, each without title, filters or
// starting folder, attached to a window as its parent. The picker lives on the main thread and never blocks
// it; the asker either waits for the answer on a worker thread or is called back with it.
class Dialogs {
public:
    explicit Dialogs(MainThread& main_thread) : m_main_thread(main_thread) {}
    virtual ~Dialogs() = default;
    Dialogs(const Dialogs&) = delete;
    Dialogs& operator=(const Dialogs&) = delete;

    // For worker threads: shows the picker and waits for the user. On the main thread it fails at once,
    // since the picker needs that thread free while the caller would wait.
    std::expected<std::optional<std::filesystem::path>, std::string>
    pick_folder(const std::shared_ptr<Window>& parent);
    std::expected<PickedPaths, std::string> pick_files(const std::shared_ptr<Window>& parent);

    // From any thread, without waiting: shows the picker and returns at once, so that a picker left open
    // holds no thread. `done` is called exactly once: on the main thread with the user's choice (at most
    // one path from the folder picker), "cancelled" when the picker goes away unanswered, or at once with
    // an error when there is no parent window.
    void show_picker_then(PickerKind kind, const std::shared_ptr<Window>& parent, PickDone done);

protected:
    // On the main thread: shows the picker and returns at once; `reply` is answered when the user is done.
    virtual void show_picker(PickerKind kind, Window& parent, PickerReply reply) = 0;

private:
    std::expected<PickedPaths, std::string> pick(PickerKind kind, const std::shared_ptr<Window>& parent);

    MainThread& m_main_thread;
};

} // namespace webshell
