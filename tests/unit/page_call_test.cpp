/*
 * Checks how a call from a page travels through the fake shell. The window's label and current URL
 * are checked against the program's command grants, and the call is then refused with the ACL
 * text, handled by the shell itself, or handed to the program's handler. Harness builds one fake
 * app with four windows on local pages around a given handler. recording_handler logs every call
 * it receives, so the tests can show that refused calls never reach the program. Further tests
 * cover raw byte arguments, replies resolved on another thread, and calls made after the loop has
 * finished.
 */
#include "config/command_permissions.h"
#include "support/fake_shell.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

using fake::FakeApp;
using webshell::Invocation;
using webshell::InvokeResult;

// Built once, on first use, from the service pattern of the test origin; the dereference relies on
// that origin parsing as a pattern. Harness stores a pointer into this static, so the grants stay
// valid across every test.
const webshell::CommandGrants& program_grants() {
    static const auto grants = kestmor::command_grants(*kestmor::service_pattern("https://kestmor.test"));
    return grants;
}

struct Harness {
    std::vector<std::string> handled;
    std::unique_ptr<FakeApp> app;

    explicit Harness(webshell::CommandHandler handler,
                     const webshell::CommandGrants* grants = &program_grants()) {
        webshell::AppParts parts;
        parts.config.command_grants = grants;
        parts.on_command = std::move(handler);
        app = fake::make_app(std::move(parts));
        for (const std::string label : {"main", "quick", "capture", "computer"}) {
            webshell::WindowSettings settings;
            settings.label = label;
            app->add_window(settings).current_url = "app://localhost/" + label + ".html";
        }
    }
};

// A handler that knows the program's quick_info and records every call it is handed.
webshell::CommandHandler recording_handler(std::vector<std::string>& handled) {
    // Captures handled by reference, so the vector must outlive the app; in each test the vector
    // is declared before the Harness and is therefore destroyed after it.
    return [&handled](webshell::App&, Invocation& call) {
        handled.push_back(call.command + " from " + call.window->label());
        // Returning false for any other command makes the shell answer with its own "not found"
        // text, as quick_close shows in the first test.
        if (call.command != "quick_info") {
            return false;
        }
        // Arguments arrive either as JSON or as raw bytes; a raw call is answered with the string
        // raw instead of its arguments.
        const auto* args = std::get_if<nlohmann::json>(&call.args);
        call.reply.resolve({{"args", args ? *args : nlohmann::json("raw")}});
        return true;
    };
}

// Only the quick window on its local page may call quick_info. The same call fails with the same
// ACL text from main, from quick on the service origin, from quick with no URL, and from an
// unknown window.
TEST(PageCall, GrantedCallsReachTheProgramAndOthersStopAtTheGrantCheck) {
    std::vector<std::string> handled;
    Harness harness(recording_handler(handled));
    auto& app = *harness.app;

    const auto answered = app.invoke("quick", "quick_info", nlohmann::json{{"x", 1}});
    ASSERT_TRUE(answered) << answered.error();
    EXPECT_EQ(answered->dump(), R"({"args":{"x":1}})");

    EXPECT_EQ(app.invoke("main", "quick_info").error(), "Command quick_info not allowed by ACL");
    app.fake_window("quick")->current_url = "https://kestmor.test/quick.html";
    EXPECT_EQ(app.invoke("quick", "quick_info").error(), "Command quick_info not allowed by ACL");
    // Resetting the optional URL leaves quick with no origin at all, which the grant check refuses
    // like a foreign one; quick_take_image below is also asked while quick has no URL.
    app.fake_window("quick")->current_url.reset();
    EXPECT_EQ(app.invoke("quick", "quick_info").error(), "Command quick_info not allowed by ACL");
    EXPECT_EQ(app.invoke("nowhere", "quick_info").error(), "Command quick_info not allowed by ACL");
    EXPECT_EQ(app.invoke("quick", "quick_take_image").error(), "Command quick_take_image not allowed by ACL");

    // Granted, but the program does not serve it: the shell rejects it with its own text.
    app.fake_window("quick")->current_url = "app://localhost/quick.html";
    // This call passed the grant check and reached the handler, which returned false.
    EXPECT_EQ(app.invoke("quick", "quick_close").error(), "Command quick_close not found");
    // Only the two granted calls reached the handler; every refused call stopped before it.
    EXPECT_EQ(handled, (std::vector<std::string>{"quick_info from quick", "quick_close from quick"}));
}

// Tries every window on a local and a service URL. Only quick on an app: URL succeeds, and it then
// issues exactly one start_dragging on the fake window and answers with null.
TEST(PageCall, WindowDraggingReachesOnlyTheQuickWindowsLocalPage) {
    std::vector<std::string> handled;
    Harness harness(recording_handler(handled));
    auto& app = *harness.app;
    for (const std::string label : {"main", "quick", "capture", "computer"}) {
        for (const std::string url : {"app://localhost/page.html", "https://kestmor.test/chat"}) {
            auto& window = *app.fake_window(label);
            window.current_url = url;
            // Cleared every round, so the count below sees only the calls made by this invocation.
            window.calls.clear();
            const auto result = app.invoke(label, "shell_start_dragging");
            const bool expected = label == "quick" && url.starts_with("app:");
            EXPECT_EQ(result.has_value(), expected) << label << " on " << url;
            EXPECT_EQ(std::ranges::count(window.calls, "start_dragging"), expected ? 1 : 0) << label;
            if (expected) {
                EXPECT_EQ(*result, nullptr);
            }
        }
    }
    // shell_start_dragging is served by the shell itself, so the recording handler is never called
    // even for the successful quick case.
    EXPECT_TRUE(handled.empty()) << "the shell's own command never reaches the program";

    auto& quick = *app.fake_window("quick");
    quick.current_url = "app://localhost/quick.html";
    // Makes the fake window's start_dragging fail, so the shell's command reports that failure
    // instead of answering null.
    quick.failing.insert("start_dragging");
    EXPECT_EQ(app.invoke("quick", "shell_start_dragging").error(), "start_dragging failed");
}

TEST(PageCall, WithoutGrantsEveryCallIsRefused) {
    std::vector<std::string> handled;
    Harness harness(recording_handler(handled), nullptr);
    EXPECT_EQ(harness.app->invoke("quick", "quick_info").error(), "Command quick_info not allowed by ACL");
    EXPECT_TRUE(handled.empty());
}

// The handler moves the Invocation into a jthread and returns true at once. invoke still yields
// the reply that the task resolves later, here the size 3 of the raw argument. The jthreads join
// when tasks leaves scope at the end of the test.
TEST(PageCall, RawBytesAndAnswersFromATaskGetThrough) {
    std::vector<std::jthread> tasks;
    Harness harness([&tasks](webshell::App&, Invocation& call) {
        // A task command: the call moves to another thread, which answers later.
        tasks.emplace_back([call = std::move(call)]() mutable {
            const auto* bytes = std::get_if<webshell::RawBytes>(&call.args);
            call.reply.resolve(bytes ? nlohmann::ordered_json(bytes->size())
                                     : nlohmann::ordered_json("json"));
        });
        return true;
    });
    const auto result = harness.app->invoke("computer", "computer_send", webshell::RawBytes{1, 2, 3});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, 3);
}

// Once finish has run, a call made from a worker thread comes back as an error, and the handler
// never sees it.
TEST(PageCall, ACallThatArrivesAfterTheLoopEndedIsRejected) {
    std::vector<std::string> handled;
    Harness harness(recording_handler(handled));
    auto& app = *harness.app;
    app.finish();
    const auto result = app.on_worker([&] { return app.invoke("quick", "quick_info"); });
    EXPECT_FALSE(result);
    EXPECT_TRUE(handled.empty());
}

} // namespace
