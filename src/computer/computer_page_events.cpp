#include "computer/computer_page_events.h"

#include "shared/window_labels.h"
#include "webshell/core/app.h"
#include "webshell/core/json_text.h"

#include <memory>
#include <mutex>
#include <string>

namespace kestmor {
namespace {

// The hook scripts that wait for the main thread, joined in arrival order.
struct PendingScripts {
    std::mutex mutex;
    std::string scripts;
    // Whether a flush is on its way to the main thread; it takes everything queued before it runs.
    bool flush_posted = false;
};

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

// Runs on the main thread: takes what has queued up and evaluates it as one script.
void flush(webshell::App& app, const std::shared_ptr<PendingScripts>& pending) {
    std::string scripts;
    {
        std::lock_guard lock(pending->mutex);
        scripts.swap(pending->scripts);
        pending->flush_posted = false;
    }
    if (scripts.empty()) {
        return;
    }
    if (const auto window = app.window(computer_label)) {
        // The page catches up from the log when this fails, as when the window did not exist.
        (void)window->eval(scripts);
    }
}

} // namespace

void send_to_computer_page(webshell::App& app, std::string_view event_json, std::string_view folder) {
    if (!app.window(computer_label)) {
        return;
    }
    std::string folder_literal;
    webshell::append_compact_json(nlohmann::json(std::string(folder)), folder_literal);
    const auto pending = pending_scripts(app);
    bool post = false;
    {
        std::lock_guard lock(pending->mutex);
        auto& scripts = pending->scripts;
        if (!scripts.empty()) {
            scripts += ';';
        }
        scripts += "window.__kmr&&window.__kmr(";
        scripts += event_json;
        scripts += ',';
        scripts += folder_literal;
        scripts += ')';
        post = !std::exchange(pending->flush_posted, true);
    }
    if (post) {
        app.main_thread().post_detached([&app, pending] { flush(app, pending); });
    }
}

} // namespace kestmor
