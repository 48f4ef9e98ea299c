#include "computer/computer_page_events.h"

#include "shared/window_labels.h"
#include "webshell/core/app.h"
#include "webshell/core/diagnostics.h"
#include "webshell/core/json_text.h"

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kestmor {
namespace {

// The hook calls that wait for the main thread, in arrival order: each one the JSON array [event, folder],
// joined by commas.
struct PendingScripts {
    std::mutex mutex;
    std::string scripts;
    // Where each hook call in `scripts` begins, and the folder of the last one's streamed text when it is
    // one.
    std::deque<std::size_t> call_starts;
    std::optional<std::string> last_streamed_folder;
    // Whether events have been dropped since the page last took the queue, which is reported once.
    bool dropped = false;
    // Whether a flush is on its way to the main thread; it takes everything queued before it runs.
    bool flush_posted = false;
    // Whether the page is still running the last evaluation; the next flush waits for its end.
    bool evaluating = false;
    // Whether `scripts` holds a streamed text, and until when the next flush waits after one that did.
    bool holds_streamed_text = false;
    std::chrono::steady_clock::time_point paced_until{};
};

// A page draws a streamed text at most once a frame, and every delta holds the whole text so far: after an
// evaluation that carried one, the next waits a frame, so that the deltas of that frame collapse into the
// newest instead of each costing the page its parse.
constexpr auto streamed_text_pace = std::chrono::milliseconds(16);

// The most bytes of hook calls that wait for a page that is still running an evaluation. A page that hangs
// would otherwise make the program hold every event of every agent; beyond this the oldest waiting events
// are dropped (down to three quarters, so that the next events do not each move the rest), and the page
// has them again from the folder's log when the folder is opened next.
constexpr std::size_t max_pending_script_bytes = 64 * 1024 * 1024;

// Drops the oldest calls while the waiting calls pass the limit, always keeping the newest. Caller holds the
// lock.
void drop_oldest_calls(PendingScripts& pending) {
    auto& scripts = pending.scripts;
    if (scripts.size() <= max_pending_script_bytes || pending.call_starts.size() < 2) {
        return;
    }
    const std::size_t keep = max_pending_script_bytes / 4 * 3;
    std::size_t dropped_calls = 0;
    while (pending.call_starts.size() > 1 && scripts.size() - pending.call_starts.front() > keep) {
        pending.call_starts.pop_front();
        ++dropped_calls;
    }
    const std::size_t cut = pending.call_starts.front();
    scripts.erase(0, cut);
    for (auto& start : pending.call_starts) {
        start -= cut;
    }
    if (!std::exchange(pending.dropped, true)) {
        webshell::report("the Computer page is not taking agent events; " + std::to_string(dropped_calls) +
                         " waiting events were dropped, and more may follow until it takes them again");
    }
}

// The application's queue of page events, registered on first use.
struct ComputerPageEvents {
    std::shared_ptr<PendingScripts> pending = std::make_shared<PendingScripts>();
};

std::shared_ptr<PendingScripts> pending_scripts(webshell::App& app) {
    if (auto* events = app.try_state<ComputerPageEvents>()) {
        return events->pending;
    }
    // Two first users at once register one value between them: the registry keeps the first.
    app.manage(ComputerPageEvents{});
    return app.state<ComputerPageEvents>().pending;
}

void flush(webshell::App& app, const std::shared_ptr<PendingScripts>& pending);

// Posts the flush to the main thread, once the pace after a streamed text allows it.
void post_flush(webshell::App& app, const std::shared_ptr<PendingScripts>& pending,
                std::chrono::steady_clock::time_point not_before) {
    auto post = [&app, pending] {
        app.main_thread().post_detached([&app, pending] { flush(app, pending); });
    };
    const auto now = std::chrono::steady_clock::now();
    if (not_before > now) {
        app.runtime().after(not_before - now, std::move(post));
    } else {
        post();
    }
}

// Runs on the main thread once the page has run an evaluation (or could not): the next one may start.
void evaluation_finished(webshell::App& app, const std::shared_ptr<PendingScripts>& pending) {
    bool post = false;
    std::chrono::steady_clock::time_point not_before;
    {
        std::lock_guard lock(pending->mutex);
        pending->evaluating = false;
        post = !pending->scripts.empty() && !std::exchange(pending->flush_posted, true);
        not_before = pending->paced_until;
    }
    if (post) {
        post_flush(app, pending, not_before);
    }
}

// What the page runs for a batch of hook calls, `text` being their JSON array. The calls travel as a value:
// as part of a script's source, every large streamed text would stay in the engine's store of scripts
// run, and the page's memory would grow by hundreds of megabytes over one long answer.
constexpr std::string_view hook_calls_body = "const hook = window.__kmr; if (hook) for (const [event, "
                                             "folder] of JSON.parse(text)) hook(event, folder);";

// Runs on the main thread: takes what has queued up and hands it to the page in one call.
void flush(webshell::App& app, const std::shared_ptr<PendingScripts>& pending) {
    std::string scripts;
    {
        std::lock_guard lock(pending->mutex);
        pending->flush_posted = false;
        if (pending->evaluating) {
            return;
        }
        scripts.swap(pending->scripts);
        pending->call_starts.clear();
        pending->last_streamed_folder.reset();
        pending->dropped = false;
        pending->evaluating = !scripts.empty();
        if (std::exchange(pending->holds_streamed_text, false)) {
            pending->paced_until = std::chrono::steady_clock::now() + streamed_text_pace;
        }
    }
    if (scripts.empty()) {
        return;
    }
    const auto window = app.window(computer_label);
    // The page catches up from the log when this fails, as when the window did not exist.
    const bool handed =
        window && window->call_with_text(std::string(hook_calls_body), "[" + scripts + "]",
                                         [&app, pending] { evaluation_finished(app, pending); });
    if (!handed) {
        evaluation_finished(app, pending);
    }
}

} // namespace

void send_to_computer_page(webshell::App& app, std::string_view event_json, std::string_view folder,
                           PageEvent kind) {
    if (!app.window(computer_label)) {
        return;
    }
    std::string folder_literal;
    webshell::append_compact_json(nlohmann::json(std::string(folder)), folder_literal);
    const auto pending = pending_scripts(app);
    bool post = false;
    std::chrono::steady_clock::time_point not_before;
    {
        std::lock_guard lock(pending->mutex);
        auto& scripts = pending->scripts;
        if (kind == PageEvent::streamed_text && pending->last_streamed_folder == folder) {
            scripts.resize(pending->call_starts.back());
        } else {
            if (!scripts.empty()) {
                scripts += ',';
            }
            pending->call_starts.push_back(scripts.size());
        }
        if (kind == PageEvent::streamed_text) {
            pending->last_streamed_folder = std::string(folder);
            pending->holds_streamed_text = true;
        } else {
            pending->last_streamed_folder.reset();
        }
        scripts += '[';
        scripts += event_json;
        scripts += ',';
        scripts += folder_literal;
        scripts += ']';
        drop_oldest_calls(*pending);
        post = !pending->evaluating && !std::exchange(pending->flush_posted, true);
        not_before = pending->paced_until;
    }
    if (post) {
        post_flush(app, pending, not_before);
    }
}

} // namespace kestmor
