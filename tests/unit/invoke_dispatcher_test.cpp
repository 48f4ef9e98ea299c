/*
 * Tests the command dispatcher through fake::invoke, which records whether a command was handled,
 * how many answers it got, and whether the answer came before the dispatcher returned and on the
 * main thread. rejected and resolved pull the error or the value out of that record. A fresh fake
 * app with windows named "main", "quick", "capture" and "computer" is made for each test. The
 * tests cover exact name matching, argument decoding that refuses bad members before any caller
 * check, how numbers and optional members are read, which commands answer inline and which from a
 * worker, and the results of several command bodies.
 */
#include "shared/working_shortcuts.h"
#include "support/invoke_call.h"

#include <gtest/gtest.h>

namespace {

using fake::invoke;
using fake::rejected;
using fake::resolved;
using nlohmann::json;

// The names the dispatcher handles. The first test asserts a count of 24, so a name added here
// without changing that count makes it fail.
const std::vector<std::string> all_commands = {
    "quick_info",           "quick_close",           "quick_submit",
    "desktop_take_pending", "capture_begin",         "capture_take",
    "capture_done",         "capture_cancel",        "capture_image",
    "capture_finish",       "desktop_notify",        "desktop_info",
    "desktop_update",       "computer_read_dropped", "computer_add_dropped_folder",
    "computer_pick_files",  "computer_add_folder",   "computer_remove_folder",
    "computer_reveal",      "computer_start",        "computer_state",
    "computer_stop",        "computer_open",         "computer_send",
};

class Dispatcher : public testing::Test {
protected:
    // A new app for each test keeps state such as pending submissions and shown notifications from
    // leaking between tests.
    void SetUp() override { app = fake::make_command_app(); }

    fake::FakeWindow& quick() { return *app->fake_window("quick"); }

    std::unique_ptr<fake::FakeApp> app;
};

TEST_F(Dispatcher, HandlesEachOfItsCommandsAndAnswersEveryCallOnce) {
    ASSERT_EQ(all_commands.size(), 24u);
    for (const auto& command : all_commands) {
        // From a window that no command accepts, with no arguments: each call is answered, one way or
        // another.
        const auto record = invoke(*app, "main", command, json(nullptr));
        EXPECT_TRUE(record->handled) << command;
        EXPECT_EQ(record->answers, 1) << command;
    }
}

// Names that differ from a real command in case, surrounding spaces, a missing or extra character,
// or that are empty are not handled at all.
TEST_F(Dispatcher, MatchesTheWholeNameExactly) {
    for (const char* name : {"Quick_info", "QUICK_INFO", "quick_info ", " quick_info", "quick_inf",
                             "quick_info2", "quick_", "quick_take_image", ""}) {
        const auto record = invoke(*app, "quick", name);
        EXPECT_FALSE(record->handled) << name;
        EXPECT_FALSE(record->answered_before_return) << name; // left for the shell to refuse
    }
}

// Each case names the member whose value is missing, null where it is required, or of the wrong
// type. For example, capture_finish with x0, y0 and x1 but no y1 is refused over `y1`. The error
// must name both the command and the member in backticks.
TEST_F(Dispatcher, ABadArgumentIsRefusedBeforeTheBodyAndItsCallerCheck) {
    struct Case {
        const char* window;
        const char* command;
        json args;
        const char* member;
    };
    const std::vector<Case> cases = {
        {"quick", "quick_submit", json::object(), "text"},
        {"quick", "quick_submit", json{{"text", nullptr}}, "text"},
        {"quick", "quick_submit", json{{"text", "hi"}, {"image", 5}}, "image"},
        {"quick", "quick_submit", json{{"text", "hi"}, {"images", {"data:image/png;base64,", 1}}}, "images"},
        {"capture", "capture_finish", json{{"x0", "0"}, {"y0", 0}, {"x1", 1}, {"y1", 1}}, "x0"},
        {"capture", "capture_finish", json{{"x0", 0}, {"y0", 0}, {"x1", 1}}, "y1"},
        {"main", "desktop_notify", json{{"title", "t"}}, "body"},
        {"main", "desktop_notify", json{{"title", 1}, {"body", "b"}}, "title"},
        // Refused with the argument error even from a window whose caller check would fail.
        {"main", "computer_send", json{{"folder", "/p"}}, "msg"},
        {"computer", "computer_send", json{{"folder", "/p"}}, "msg"},
        {"computer", "computer_start", json{{"folder", "/p"}, {"restart", "yes"}}, "restart"},
        {"computer", "computer_state", json{{"folder", 1}}, "folder"},
        {"computer", "computer_reveal", json{"folder"}, "folder"}, // an array has no members
        {"computer", "computer_open", json::object(), "what"},
    };
    for (const auto& c : cases) {
        const auto error = rejected(*invoke(*app, c.window, c.command, c.args));
        EXPECT_NE(error.find(c.command), std::string::npos) << c.command << ": " << error;
        EXPECT_NE(error.find(std::string("`") + c.member + "`"), std::string::npos)
            << c.command << ": " << error;
    }
    // The refused quick_submit calls did not even check their caller: the quick window was never asked.
    EXPECT_TRUE(quick().calls.empty());
}

TEST_F(Dispatcher, RawByteArgumentsFailEvenForOptionalMembers) {
    // RawBytes carries no JSON members at all, so even the optional `folder` cannot be read.
    const auto raw = webshell::RawBytes{1, 2, 3};
    EXPECT_NE(rejected(*invoke(*app, "computer", "computer_state", raw)).find("`folder`"), std::string::npos);
    EXPECT_NE(rejected(*invoke(*app, "quick", "quick_submit", raw)).find("`text`"), std::string::npos);
    // Commands without JSON arguments do not look at them.
    EXPECT_EQ(resolved(*invoke(*app, "quick", "quick_info", raw))["capture"], true);
}

TEST_F(Dispatcher, ArgumentsThatAreNotAnObjectCountAsMissingMembers) {
    // An array instead of an object is read as an object with no members; quick_info needs none
    // and answers its object.
    EXPECT_TRUE(resolved(*invoke(*app, "quick", "quick_info", json{1, 2})).is_object());
    // No folder: the body runs, with no log to copy.
    EXPECT_EQ(resolved(*invoke(*app, "computer", "computer_state", json{1, 2}))["log"], json::array());
}

TEST_F(Dispatcher, QuickSubmitWithImageNullRunsWithoutPictures) {
    EXPECT_EQ(resolved(*invoke(*app, "quick", "quick_submit", json{{"text", "hello"}, {"image", nullptr}})),
              nullptr);
    // The submission is read back from the shared app state through its lock.
    const auto& pending = app->state<kestmor::SharedAppState>().lock()->pending;
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->text, "hello");
    EXPECT_TRUE(pending->images.empty());
    EXPECT_FALSE(pending->image);
}

TEST_F(Dispatcher, NumbersAreReadAsDoublesWhateverTheirJsonForm) {
    // With no capture running, capture_finish answers "no capture" once its arguments have been read.
    for (const json& x0 : {json(0), json(0.0), json(-1), json(12.75), json(18446744073709551615u)}) {
        const auto error = rejected(
            *invoke(*app, "capture", "capture_finish", json{{"x0", x0}, {"y0", 0}, {"x1", 1}, {"y1", 1}}));
        EXPECT_EQ(error, "no capture") << x0;
    }
}

TEST_F(Dispatcher, OptionalMembersMayBeNullOrMissing) {
    for (const json& args : {json{{"folder", nullptr}}, json::object()}) {
        EXPECT_EQ(resolved(*invoke(*app, "computer", "computer_state", args))["log"], json::array()) << args;
    }
    // The start's body runs and finds no such folder in the list.
    for (const json& args :
         {json{{"folder", "/no/such/project"}}, json{{"folder", "/no/such/project"}, {"restart", nullptr}}}) {
        EXPECT_EQ(rejected(*invoke(*app, "computer", "computer_start", args)), "unknown folder") << args;
    }
    // null is a value for `msg`: the send's body runs and finds no message in it.
    EXPECT_EQ(rejected(*invoke(*app, "computer", "computer_send", json{{"folder", "/p"}, {"msg", nullptr}})),
              "bad message");
}

TEST_F(Dispatcher, TaskCommandsAnswerFromAWorkerAfterTheDispatcherReturned) {
    // Without a pointer the capture cannot start; without pickers the pickers count as cancelled.
    const std::vector<std::pair<const char*, webshell::InvokeResult>> cases = {
        {"capture_begin", std::unexpected("no pointer")},
        {"computer_pick_files", nlohmann::ordered_json::array()},
        {"computer_add_folder", nullptr},
    };
    for (const auto& [command, answer] : cases) {
        const auto record = invoke(*app, "computer", command);
        EXPECT_EQ(record->answer, answer) << command;
        EXPECT_FALSE(record->answered_before_return) << command;
        EXPECT_FALSE(record->answered_on_main_thread) << command;
        // The caller check ran in the task and read the window's URL on the main thread.
        EXPECT_TRUE(app->fake_window("computer")->all_calls_on_main_thread) << command;
    }
    // A refusal from the caller check also comes from the task, off the main thread.
    const auto refused = invoke(*app, "main", "capture_begin");
    EXPECT_EQ(rejected(*refused), "not allowed");
    EXPECT_FALSE(refused->answered_on_main_thread);
}

TEST_F(Dispatcher, InCallCommandsAnswerOnTheMainThreadBeforeTheDispatcherReturns) {
    // These commands answer within the call, before the dispatcher returns, and on the main
    // thread.
    for (const char* command : {"quick_info", "desktop_info", "capture_take"}) {
        const auto record = invoke(*app, "computer", command);
        EXPECT_TRUE(record->answered_before_return) << command;
        EXPECT_TRUE(record->answered_on_main_thread) << command;
    }
}

// A folder's log may be long: its state is written out away from the UI thread.
TEST_F(Dispatcher, TheComputerStateIsAnsweredAwayFromTheMainThread) {
    const auto record = invoke(*app, "computer", "computer_state", json{{"folder", "/nowhere"}});
    EXPECT_EQ(resolved(*record)["log"], json::array());
    EXPECT_FALSE(record->answered_on_main_thread);
}

TEST_F(Dispatcher, QuickInfoAnswersEveryWindowInItsKeyOrder) {
    // The answer's shortcut is the second string given to WorkingShortcuts.
    app->manage(kestmor::WorkingShortcuts{"Ctrl+Shift+O", "Ctrl+Alt+Space"});
    for (const char* window : {"quick", "main", "computer"}) {
        const auto info = resolved(*invoke(*app, window, "quick_info"));
        std::vector<std::string> keys;
        // The keys are read in the answer's own order, so the check covers their order as well as
        // their presence.
        for (const auto& [key, value] : info.items()) {
            keys.push_back(key);
        }
        EXPECT_EQ(keys, (std::vector<std::string>{"capture", "shortcut", "german"}));
        EXPECT_EQ(info["capture"], true);
        EXPECT_EQ(info["shortcut"], "Ctrl+Alt+Space");
        EXPECT_TRUE(info["german"].is_boolean());
    }
}

TEST_F(Dispatcher, QuickCloseHidesTheQuickWindowOnlyForTheQuickPage) {
    quick().visible = true;
    // A call from another window leaves the quick window visible.
    EXPECT_EQ(resolved(*invoke(*app, "computer", "quick_close")), nullptr);
    EXPECT_TRUE(quick().visible);
    quick().current_url = "https://kestmor.test/chat"; // the quick window showing some other page
    EXPECT_EQ(resolved(*invoke(*app, "quick", "quick_close")), nullptr);
    EXPECT_TRUE(quick().visible);
    // Only the quick window's call while it shows its own page hides it.
    quick().current_url = "app://localhost/quick.html";
    EXPECT_EQ(resolved(*invoke(*app, "quick", "quick_close")), nullptr);
    EXPECT_FALSE(quick().visible);
}

TEST_F(Dispatcher, RoutesTheShellCommandsToTheirBodies) {
    // desktop_info has no caller check; desktop_update answers null whoever calls.
    for (const char* window : {"main", "quick", "computer"}) {
        EXPECT_EQ(resolved(*invoke(*app, window, "desktop_info"))["platform"], "macos") << window;
        EXPECT_EQ(resolved(*invoke(*app, window, "desktop_update")), nullptr) << window;
    }

    // A notification from the main window is shown here while that window is hidden. The same call
    // from the quick window shows nothing, so the count stays at one.
    app->fake_window("main")->visible = false;
    EXPECT_EQ(resolved(*invoke(*app, "main", "desktop_notify", json{{"title", "Hello"}, {"body", "World"}})),
              nullptr);
    const auto& shown = app->fake_notifier()->shown;
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Hello");
    EXPECT_EQ(shown[0].body, "World");
    EXPECT_EQ(resolved(*invoke(*app, "quick", "desktop_notify", json{{"title", "a"}, {"body", "b"}})),
              nullptr);
    EXPECT_EQ(shown.size(), 1u);

    // A quick submission waits as pending until the main window takes it. The computer window gets
    // null, the main window gets the text once, and a second take finds nothing.
    EXPECT_EQ(resolved(*invoke(*app, "quick", "quick_submit", json{{"text", "hi"}})), nullptr);
    EXPECT_EQ(resolved(*invoke(*app, "computer", "desktop_take_pending")), nullptr);
    EXPECT_EQ(resolved(*invoke(*app, "main", "desktop_take_pending"))["text"], "hi");
    EXPECT_EQ(resolved(*invoke(*app, "main", "desktop_take_pending")), nullptr);
}

} // namespace
