#pragma once

#include "lib/commands/invoke_dispatcher.h"
#include "support/command_app.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace fake {

// How one call of the dispatcher went: whether it was handled, its answer once given, and whether that
// answer came from the main thread.
struct CallRecord {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<webshell::InvokeResult> answer;
    int answers = 0;
    bool answered_on_main_thread = false;
    bool handled = false;
    // Whether the call had an answer when the dispatcher returned (a call left unhandled has none until the
    // shell drops it).
    bool answered_before_return = false;
};

// Calls `command` from the window `label` as the shell would, on the main thread. For a command that runs
// as a task, pumps the main thread until the task has answered.
inline std::shared_ptr<CallRecord> invoke(FakeApp& app, std::string_view label, std::string command,
                                          webshell::InvokeArgs args = nlohmann::json::object()) {
    auto record = std::make_shared<CallRecord>();
    webshell::Invocation call{
        .command = std::move(command),
        .window = app.window(label),
        .args = std::move(args),
        .reply = webshell::InvokeReply([record, &app](webshell::InvokeResult result) {
            std::lock_guard lock(record->mutex);
            record->answer = std::move(result);
            ++record->answers;
            record->answered_on_main_thread = app.main_thread().is_current();
            record->answered.notify_all();
        }),
    };
    record->handled = kestmor::invoke_dispatcher(app, call);
    {
        // A command that runs as a task may be answering on a runtime thread right now.
        std::lock_guard lock(record->mutex);
        record->answered_before_return = !call.reply.pending() && record->answers > 0;
    }
    if (!record->handled) {
        return record;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        app.pump();
        std::unique_lock lock(record->mutex);
        if (record->answer || std::chrono::steady_clock::now() > deadline) {
            break;
        }
        record->answered.wait_for(lock, std::chrono::milliseconds(1));
    }
    return record;
}

// An answer as a value, also one that the command wrote as JSON text itself (the page gets that text).
inline nlohmann::ordered_json as_value(const nlohmann::ordered_json& answer) {
    if (const auto text = webshell::json_text_of(answer)) {
        auto value = nlohmann::ordered_json::parse(*text, nullptr, false);
        EXPECT_FALSE(value.is_discarded()) << "the answer's JSON text is not JSON: " << *text;
        return value;
    }
    return answer;
}

// The JSON answer of a handled, resolved call; fails the test otherwise.
inline nlohmann::ordered_json resolved(const CallRecord& record) {
    EXPECT_TRUE(record.handled);
    if (!record.answer || !record.answer->has_value()) {
        ADD_FAILURE() << "the call was not resolved"
                      << (record.answer ? ": rejected with " + record.answer->error() : std::string());
        return nlohmann::ordered_json();
    }
    return as_value(**record.answer);
}

// The error text of a handled, rejected call; empty (and a test failure) otherwise.
inline std::string rejected(const CallRecord& record) {
    EXPECT_TRUE(record.handled);
    if (!record.answer || record.answer->has_value()) {
        ADD_FAILURE() << "the call was not rejected";
        return {};
    }
    return record.answer->error();
}

} // namespace fake
