#include "computer/control_commands.h"

#include "computer/folders_file.h"
#include "computer/project_folders.h"
#include "computer/session_registry.h"
#include "config/app_context.h"
#include "shared/internal_window.h"
#include "shared/is_german.h"
#include "shared/window_labels.h"
#include "webshell/core/app.h"
#include "webshell/core/diagnostics.h"
#include "webshell/core/json_text.h"

#include <vector>

namespace kestmor {
namespace {

bool is_computer_page(webshell::Window& caller) {
    return is_internal_window(caller, computer_label);
}

// Takes the folder's session out of the registry and stops its agent; the log goes with it. A start of the
// folder that is under way is cancelled: the stop comes after it was asked for, so the stop wins.
void stop_and_forget(const std::string& folder) {
    decltype(SessionTable::by_folder)::node_type removed;
    {
        auto sessions = lock_sessions();
        cancel_starts_of(*sessions, folder);
        removed = sessions->by_folder.extract(folder);
        if (removed) {
            stop_session(removed.mapped());
        }
    }
}

// The folder objects of computer_state, written compact, keys in their fixed order.
struct FolderState {
    const std::string& path;
    bool running = false;
    bool busy = false;
    bool waiting = false;
};

void append_flag(std::string_view key, bool value, std::string& out) {
    out += ",\"";
    out += key;
    out += "\":";
    out += value ? "true" : "false";
}

void append_folder_state(const FolderState& folder, std::string& out) {
    out += "{\"path\":";
    webshell::append_compact_json(nlohmann::json(folder.path), out);
    append_flag("running", folder.running, out);
    append_flag("busy", folder.busy, out);
    append_flag("waiting", folder.waiting, out);
    out += '}';
}

// The answer of computer_state as JSON text. The log's texts are stored canonical and well-formed, so they
// are spliced in as they are: one copy of their bytes, no reading and no writing of values.
std::string state_text(bool german, const std::string& folders, const std::vector<EventLog::Text>& log) {
    std::string head = german ? R"({"german":true)" : R"({"german":false)";
    head += R"(,"platform":"macos","folders":)";
    head += folders;
    head += R"(,"log":[)";
    constexpr std::string_view tail = "]}";
    std::size_t size = head.size() + tail.size();
    for (const auto& text : log) {
        size += text->size() + 1;
    }
    std::string out;
    out.reserve(size);
    out += head;
    for (std::size_t index = 0; index < log.size(); ++index) {
        if (index > 0) {
            out += ',';
        }
        out += *log[index];
    }
    out += tail;
    return out;
}

// The web page that computer_open shows for `what`; none for any other value.
std::optional<std::string> page_to_open(const AppConfig& config, std::string_view what) {
    if (what == "keys") {
        return config.service_origin + "/developers";
    }
    if (what == "billing") {
        return config.service_origin + "/billing";
    }
    if (what == "node") {
        return config.node_download_url;
    }
    return std::nullopt;
}

} // namespace

webshell::InvokeResult computer_state(webshell::App&, webshell::Window& caller,
                                      std::optional<std::string> folder) {
    if (!is_computer_page(caller)) {
        return nullptr;
    }
    const auto saved = load_folders();
    std::string folders = "[";
    std::vector<EventLog::Text> log;
    bool german = false;
    {
        auto sessions = lock_sessions();
        for (const auto& path : saved) {
            FolderState state{path};
            if (const auto found = sessions->by_folder.find(path); found != sessions->by_folder.end()) {
                state.running = child_running(found->second);
                state.busy = state.running && found->second.busy;
                state.waiting = state.running && found->second.waiting;
            }
            if (folders.size() > 1) {
                folders += ',';
            }
            append_folder_state(state, folders);
        }
        // The log and the flags belong to one moment. The texts are shared, not copied, under the lock, so
        // that the agents' readers do not wait for a long log.
        if (folder) {
            if (const auto found = sessions->by_folder.find(*folder); found != sessions->by_folder.end()) {
                log = found->second.log.entries();
            }
        }
        german = is_german();
    }
    folders += ']';
    return webshell::json_text_result(state_text(german, folders, log));
}

webshell::InvokeResult computer_stop(webshell::App&, webshell::Window& caller, std::string folder) {
    if (is_computer_page(caller)) {
        stop_and_forget(folder);
    }
    return nullptr;
}

void computer_remove_folder(webshell::App&, const std::shared_ptr<webshell::Window>& caller,
                            std::string folder, webshell::InvokeReply reply) {
    if (!is_computer_page(*caller)) {
        reply.resolve(nullptr);
        return;
    }
    auto owned = std::make_shared<webshell::InvokeReply>(std::move(reply));
    auto queued = queue_folder_list_change([owned, folder = std::move(folder)] {
        // The saved list first, then the session: the two are not changed under one lock.
        remove_project_folder(folder);
        stop_and_forget(folder);
        owned->resolve(nullptr);
    });
    if (!queued) {
        webshell::report("cannot remove a folder: " + queued.error());
        owned->reject(queued.error());
    }
}

webshell::InvokeResult computer_open(webshell::App& app, webshell::Window& caller, std::string what) {
    if (!is_computer_page(caller)) {
        return nullptr;
    }
    const auto page = page_to_open(app.state<AppContext>().config, what);
    if (!page) {
        return nullptr;
    }
    auto* opener = app.opener();
    if (!opener) {
        webshell::report("cannot open " + *page + ": no system opener");
        return nullptr;
    }
    opener->open_url(*page, [page = *page](const std::expected<void, std::string>& outcome) {
        if (!outcome) {
            webshell::report("cannot open " + page + ": " + outcome.error());
        }
    });
    return nullptr;
}

} // namespace kestmor
