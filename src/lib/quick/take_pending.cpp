/*
 * Hands the question that quick_submit stored to the service page. desktop_take_pending checks the
 * caller, takes the question out of the shared state, checks its age and answers
 * pending_ask_json's form or null.
 */
#include "lib/quick/take_pending.h"

#include "lib/commands/caller_checks.h"
#include "webshell/core/app.h"

namespace kestmor {
namespace {

// Whole seconds since `created`, rounded down; a clock that reads earlier than `created` gives 0.
std::chrono::seconds age_of(std::chrono::steady_clock::time_point created,
                            std::chrono::steady_clock::time_point now) {
    // Without this check a clock reading earlier than `created` would give a negative age.
    if (now < created) {
        return std::chrono::seconds(0);
    }
    return std::chrono::floor<std::chrono::seconds>(now - created);
}

} // namespace

nlohmann::ordered_json pending_ask_json(PendingAsk ask) {
    nlohmann::ordered_json json;
    json["text"] = std::move(ask.text);
    json["image"] =
        ask.image ? nlohmann::ordered_json(std::move(*ask.image)) : nlohmann::ordered_json(nullptr);
    auto images = nlohmann::ordered_json::array();
    for (auto& picture : ask.images) {
        images.push_back(std::move(picture));
    }
    json["images"] = std::move(images);
    return json;
}

nlohmann::ordered_json desktop_take_pending(webshell::App& app, webshell::Window& caller,
                                            std::chrono::steady_clock::time_point now) {
    if (!is_service_main_window(app, caller)) {
        // The state is left untouched, so the question still waits for the right caller.
        return nullptr;
    }
    // Taken out whatever follows: an expired question is gone too.
    auto ask = std::exchange(app.state<SharedAppState>().lock()->pending, std::nullopt);
    // Ages are whole seconds: a question taken 599.9 s after creation is 599 s old and is handed
    // over; at 600.0 s it is dropped.
    if (!ask || age_of(ask->created, now) >= pending_lifetime) {
        return nullptr;
    }
    return pending_ask_json(std::move(*ask));
}

} // namespace kestmor
