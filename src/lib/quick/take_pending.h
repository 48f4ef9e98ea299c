#pragma once

#include "shared/app_state.h"

#include <chrono>
#include <nlohmann/json.hpp>

namespace webshell {
class App;
class Window;
} // namespace webshell

namespace kestmor {

// How long a pending question waits for the chat page, in whole seconds.
inline constexpr std::chrono::seconds pending_lifetime{600};

// Hands the pending question to the service page in the main window, once: its JSON form while it is
// younger than the lifetime, else null. Either way it is no longer pending. Any other caller gets null and
// the question stays.
nlohmann::ordered_json desktop_take_pending(webshell::App& app, webshell::Window& caller,
                                            std::chrono::steady_clock::time_point now);

// The JSON form in which the chat page receives a question: "text", "image" (null when there is none),
// "images".
nlohmann::ordered_json pending_ask_json(PendingAsk ask);

} // namespace kestmor
