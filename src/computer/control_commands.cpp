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

// A logged event as a value whose members keep the canonical order in which they were stored.
nlohmann::ordered_json logged_event(const std::string& text) {
    auto event = nlohmann::ordered_json::parse(text, nullptr, false);
    if (event.is_discarded()) {
        webshell::report("an entry of an agent's log is not JSON and is left out");
    }
    return event;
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
    auto folders = nlohmann::ordered_json::array();
    std::vector<std::string> log;
    bool german = false;
    {
        auto sessions = lock_sessions();
        for (const auto& path : saved) {
            bool running = false;
            bool busy = false;
            bool waiting = false;
            if (const auto found = sessions->by_folder.find(path); found != sessions->by_folder.end()) {
                running = child_running(found->second);
                busy = running && found->second.busy;
                waiting = running && found->second.waiting;
            }
            nlohmann::ordered_json entry;
            entry["path"] = path;
            entry["running"] = running;
            entry["busy"] = busy;
            entry["waiting"] = waiting;
            folders.push_back(std::move(entry));
        }
        // The texts are copied under the lock, so that the log and the flags belong to one moment; they are
        // read into values after it, so that the agents' readers do not wait for that.
        if (folder) {
            if (const auto found = sessions->by_folder.find(*folder); found != sessions->by_folder.end()) {
                log.assign(found->second.log.begin(), found->second.log.end());
            }
        }
        german = is_german();
    }
    auto events = nlohmann::ordered_json::array();
    for (const auto& text : log) {
        if (auto event = logged_event(text); !event.is_discarded()) {
            events.push_back(std::move(event));
        }
    }
    nlohmann::ordered_json result;
    result["german"] = german;
    result["platform"] = "macos";
    result["folders"] = std::move(folders);
    result["log"] = std::move(events);
    return result;
}

webshell::InvokeResult computer_stop(webshell::App&, webshell::Window& caller, std::string folder) {
    if (is_computer_page(caller)) {
        stop_and_forget(folder);
    }
    return nullptr;
}

webshell::InvokeResult computer_remove_folder(webshell::App&, webshell::Window& caller, std::string folder) {
    if (is_computer_page(caller)) {
        // The saved list first, then the session: the two are not changed under one lock.
        remove_project_folder(folder);
        stop_and_forget(folder);
    }
    return nullptr;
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
