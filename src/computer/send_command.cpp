#include "computer/send_command.h"

#include "computer/session_registry.h"
#include "shared/internal_window.h"
#include "shared/is_german.h"
#include "shared/window_labels.h"
#include "webshell/core/json_text.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace kestmor {
namespace {

// The message types that the page may send to an agent, compared byte for byte.
constexpr std::array<std::string_view, 20> allowed_message_types = {
    "login", "retry",      "prompt", "approval", "answer",   "cancel", "mode",
    "model", "reset",      "resume", "sessions", "command",  "shell",  "set",
    "vault", "vault.lock", "files",  "rewind",   "commands", "noop",
};

// The longest compact JSON text of a message, line feed not counted.
constexpr std::size_t max_message_bytes = 40'000'000;

// What the page shows when a message does not fit beside those still waiting for an agent that does not
// read; the agent keeps running, so the user may wait or restart it.
std::string input_full_message(UiLanguage language) {
    return language == UiLanguage::german
               ? "Der Agent liest gerade keine Nachrichten, diese wurde nicht gesendet. Warte, bis er "
                 "nachgekommen ist, oder starte ihn neu."
               : "The agent is not reading its messages, so this one was not sent. Wait until it has caught "
                 "up, or restart it.";
}

bool is_allowed_message(const nlohmann::json& msg) {
    if (!msg.is_object()) {
        return false;
    }
    const auto type = msg.find("type");
    if (type == msg.end() || !type->is_string()) {
        return false;
    }
    const auto& text = type->get_ref<const std::string&>();
    return std::ranges::find(allowed_message_types, text) != allowed_message_types.end();
}

// The folder's agent input while its agent takes messages; none otherwise. The registry is locked only for
// the lookup, so that no other user of it waits while the message is written.
std::shared_ptr<AgentInput> input_of(const std::string& folder) {
    auto sessions = lock_sessions();
    const auto found = sessions->by_folder.find(folder);
    if (found == sessions->by_folder.end()) {
        return nullptr;
    }
    return found->second.input;
}

} // namespace

webshell::InvokeResult computer_send(webshell::App&, webshell::Window& caller, std::string folder,
                                     nlohmann::json msg) {
    if (!is_internal_window(caller, computer_label)) {
        return std::unexpected("not allowed");
    }
    if (!is_allowed_message(msg)) {
        return std::unexpected("bad message");
    }
    std::string line;
    webshell::append_compact_json(msg, line);
    if (line.size() > max_message_bytes) {
        return std::unexpected("too large");
    }
    // The message's value is no longer needed: free it before the line is handed on.
    msg = nullptr;
    const auto input = input_of(folder);
    if (!input) {
        return std::unexpected("not running");
    }
    if (auto sent = input->send(std::move(line)); !sent) {
        if (sent.error() == full_input_error) {
            return std::unexpected(input_full_message(current_ui_language()));
        }
        return std::unexpected(std::move(sent.error()));
    }
    return nullptr;
}

} // namespace kestmor
