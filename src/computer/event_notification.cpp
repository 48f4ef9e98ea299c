#include "computer/event_notification.h"

#include "computer/last_component.h"
#include "shared/is_german.h"
#include "shared/window_labels.h"
#include "webshell/core/app.h"
#include "webshell/core/unicode_text.h"

namespace kestmor {
namespace {

constexpr std::size_t max_body_characters = 200;

// The member as a text, when it is one.
const std::string* text_member(const nlohmann::json& event, const char* name) {
    const auto found = event.find(name);
    if (found == event.end() || !found->is_string()) {
        return nullptr;
    }
    return &found->get_ref<const std::string&>();
}

bool is_quiet(const nlohmann::json& event) {
    const auto found = event.find("quiet");
    return found != event.end() && found->is_boolean() && found->get<bool>();
}

std::optional<std::string> body_for(const nlohmann::json& event, std::string_view type, bool german) {
    if (type == "ask") {
        const auto* question = text_member(event, "question");
        return question ? *question : std::string();
    }
    if (type == "approval") {
        const auto* title = text_member(event, "title");
        return std::string(german ? "Erlauben?" : "Allow?") + ": " + (title ? *title : std::string());
    }
    if (type == "turn.completed") {
        const auto* last = text_member(event, "last");
        if (last && !last->empty()) {
            return *last;
        }
        return std::string(german ? "Fertig." : "Done.");
    }
    return std::nullopt;
}

bool raises_notification(std::string_view type) {
    return type == "ask" || type == "approval" || type == "turn.completed";
}

// Whether the Computer window is visible and has the focus; a query that fails counts as no.
bool computer_window_in_front(webshell::App& app) {
    const auto window = app.window(computer_label);
    if (!window) {
        return false;
    }
    const auto visible = window->is_visible();
    if (!visible || !*visible) {
        return false;
    }
    const auto focused = window->is_focused();
    return focused && *focused;
}

} // namespace

std::optional<webshell::Notification> event_notification(const nlohmann::json& event, std::string_view type,
                                                         std::string_view folder, bool german) {
    if (!raises_notification(type) || is_quiet(event)) {
        return std::nullopt;
    }
    auto body = body_for(event, type, german);
    if (!body) {
        return std::nullopt;
    }
    webshell::keep_first_characters(*body, max_body_characters);
    // A folder without a last component (the root) leaves the title with nothing after the separator.
    const auto name = last_component(std::filesystem::path(folder));
    return webshell::Notification{.title = "Kestmor \u00b7 " + (name ? name->string() : std::string()),
                                  .body = std::move(*body)};
}

void notify_about_event(webshell::App& app, const nlohmann::json& event, std::string_view type,
                        std::string_view folder) {
    // Nearly every event is of a kind that never notifies: those cost nothing more.
    if (!raises_notification(type) || is_quiet(event)) {
        return;
    }
    auto notification = event_notification(event, type, folder, is_german());
    if (!notification || !app.notifier()) {
        return;
    }
    // Whether the window is in front is the main thread's to answer; the reader does not wait for it, so that
    // no agent's output ever waits on the UI.
    app.main_thread().post_detached([&app, notification = std::move(*notification)] {
        if (computer_window_in_front(app)) {
            return;
        }
        if (auto* notifier = app.notifier()) {
            (void)notifier->show(notification);
        }
    });
}

} // namespace kestmor
