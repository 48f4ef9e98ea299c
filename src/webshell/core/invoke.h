#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace webshell {

class App;
class Window;

// The arguments of a page's command call: a JSON value, or raw bytes when the page passed a binary buffer.
using RawBytes = std::vector<std::uint8_t>;
using InvokeArgs = std::variant<nlohmann::json, RawBytes>;

// What a call answers: a JSON value that resolves the page's promise, or an error text that rejects it.
// Results keep the order in which their fields were written.
using InvokeResult = std::expected<nlohmann::ordered_json, std::string>;

// A result that a command has written as JSON text itself, so that JSON texts it keeps can be spliced into
// its answer without being read back into values and written out again. The text travels in the result
// unchanged (no copy on the way) beside a marker of its own, and the bridge hands it to the page as it
// stands: it must be one well-formed JSON value in UTF-8.
nlohmann::ordered_json json_text_result(std::string text);

// The text of a result made by json_text_result; none for any other value.
std::optional<std::string_view> json_text_of(const nlohmann::ordered_json& value);

// The same text, moved out of the value.
std::optional<std::string> take_json_text(nlohmann::ordered_json& value);

// Answers one call exactly once, from any thread. A reply that is dropped unanswered rejects the call, so a
// page never waits for ever on a promise that nobody will settle.
class InvokeReply {
public:
    using Sink = std::function<void(InvokeResult)>;

    InvokeReply() = default;
    explicit InvokeReply(Sink sink);
    InvokeReply(InvokeReply&& other) noexcept;
    InvokeReply& operator=(InvokeReply&& other) noexcept;
    InvokeReply(const InvokeReply&) = delete;
    InvokeReply& operator=(const InvokeReply&) = delete;
    ~InvokeReply();

    void answer(InvokeResult result);
    void resolve(nlohmann::ordered_json value) { answer(std::move(value)); }
    void reject(std::string error) { answer(std::unexpected(std::move(error))); }
    // Whether this reply can still answer (it has a sink and has not answered yet).
    bool pending() const { return static_cast<bool>(m_sink); }

private:
    Sink m_sink;
};

// One command call from a page, as the shell hands it to the program.
struct Invocation {
    std::string command;
    // The window whose page made the call.
    std::shared_ptr<Window> window;
    InvokeArgs args;
    InvokeReply reply;
};

// The program's command handler. It answers the call (now, or later from a task it moves the call into) and
// returns true, or returns false without answering when it does not know the command; the shell then
// rejects the call itself.
using CommandHandler = std::function<bool(App& app, Invocation& call)>;

} // namespace webshell
