// The command bridge in a real web view: a local page's calls, their answers and refusals, and a frame
// that posts to the host's message handler directly. Runs the GTK backend, so it needs an X display.
#include "config/embedded_page_table.h"
#include "webshell/core/app.h"
#include "webshell/core/app_builder.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using nlohmann::json;
using webshell::Invocation;

// A grant for local pages in the window labelled "probe" only, the label the setup gives the
// window.
webshell::Grant local_grant() {
    webshell::Grant grant;
    grant.context = webshell::GrantContext::local;
    grant.windows = {"probe"};
    return grant;
}

// "not_granted" is left out to get the ACL refusal. "unserved" is granted but has no case in
// handle, which gives the "not found" refusal instead.
webshell::CommandGrants probe_grants() {
    webshell::CommandGrants grants;
    for (const auto* command :
         {"echo", "fail", "unserved", "dropped", "later", "size", "report", "shell_start_dragging"}) {
        grants.allow[command] = {local_grant()};
    }
    return grants;
}

// What the program side of the test saw.
struct Host {
    // Guards handled and report, which the app's threads and the driver thread both touch.
    std::mutex mutex;
    std::condition_variable reported;
    std::vector<std::string> handled;
    std::optional<json> report;
    // Holds the threads that answer "later"; a jthread joins when Host is destroyed.
    std::vector<std::jthread> tasks;
};

// Runs a shell command and collects its standard output, or returns an empty string if popen
// fails.
std::string output_of(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) {
            output += buffer;
        }
        pclose(pipe);
    }
    return output;
}

struct Position {
    int x = 0;
    int y = 0;
    bool operator==(const Position&) const = default;
    friend void PrintTo(const Position& position, std::ostream* out) {
        *out << "(" << position.x << ", " << position.y << ")";
    }
};

// Skips the WINDOW line of xdotool's --shell output and reads X and Y. With no visible window of
// that title, the scan fails and no position is returned.
std::optional<Position> probe_window_position() {
    const auto shell =
        output_of(std::string(KESTMOR_XDOTOOL) +
                  " search --onlyvisible --name 'Kestmor bridge probe' getwindowgeometry --shell");
    Position position;
    if (std::sscanf(shell.c_str(), "WINDOW=%*d\nX=%d\nY=%d", &position.x, &position.y) != 2) {
        return std::nullopt;
    }
    return position;
}

// Presses the primary button at a point of the window, moves the pointer by (100, 80) twice and lets go.
bool press_and_move(Position window, Position inside) {
    // Screen coordinates: the window's origin plus the point inside it.
    const int x = window.x + inside.x;
    const int y = window.y + inside.y;
    // The pauses let the web view see the press and each move. The two moves add up to (200, 160),
    // the shift the test expects from the drag bar.
    const std::string command = std::string(KESTMOR_XDOTOOL) + " mousemove " + std::to_string(x) + " " +
                                std::to_string(y) + " sleep 0.3 mousedown 1 sleep 0.5 mousemove " +
                                std::to_string(x + 100) + " " + std::to_string(y + 80) +
                                " sleep 0.3 mousemove " + std::to_string(x + 200) + " " +
                                std::to_string(y + 160) + " sleep 0.5 mouseup 1 sleep 0.5";
    return std::system(command.c_str()) == 0;
}

// What pressing in the drag bar and elsewhere did to the window's place.
struct DragOutcome {
    std::optional<Position> before;
    std::optional<Position> after_drag_bar;
    std::optional<Position> after_page;
};

// Each step runs only if the one before found the window, so an empty field marks where it went
// wrong.
DragOutcome drag_the_window() {
    DragOutcome outcome;
    outcome.before = probe_window_position();
    if (!outcome.before) {
        return outcome;
    }
    if (press_and_move(*outcome.before, {20, 20})) {
        outcome.after_drag_bar = probe_window_position();
    }
    if (outcome.after_drag_bar && press_and_move(*outcome.after_drag_bar, {300, 300})) {
        outcome.after_page = probe_window_position();
    }
    return outcome;
}

// The command name is recorded before dispatch, so handled counts every call that reached the
// program. Returning false leaves the command unserved, which the page sees as "not found".
bool handle(Host& host, Invocation& call) {
    {
        std::lock_guard lock(host.mutex);
        host.handled.push_back(call.command);
    }
    if (call.command == "echo") {
        if (const auto* bytes = std::get_if<webshell::RawBytes>(&call.args)) {
            call.reply.resolve({{"bytes", *bytes}});
        } else {
            call.reply.resolve({{"json", std::get<json>(call.args)}});
        }
    } else if (call.command == "fail") {
        call.reply.reject("boom: \"quoted\"");
    } else if (call.command == "dropped") {
        // Moving the call into a local that is destroyed unanswered gives the page "the command
        // ended without an answer".
        [[maybe_unused]] Invocation dropped = std::move(call);
    } else if (call.command == "later") {
        // Answered from another thread, as a task command does.
        host.tasks.emplace_back([call = std::move(call)]() mutable {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            call.reply.resolve("late");
        });
    } else if (call.command == "size") {
        // Answers with the byte length of the string in data; the page's 20 MB argument comes back
        // as 20000000.
        call.reply.resolve(std::get<json>(call.args).at("data").get_ref<const std::string&>().size());
    } else if (call.command == "report") {
        {
            std::lock_guard lock(host.mutex);
            host.report = std::get<json>(call.args).at("results");
        }
        // The report is stored under the lock before the driver is woken, so its wait predicate
        // sees it.
        call.reply.resolve(nullptr);
        host.reported.notify_all();
    } else {
        return false;
    }
    return true;
}

// How the page records a refused call: the message and the type of the rejected value.
json rejected(const std::string& text) {
    return {{"rejected", text}, {"type", "string"}};
}

TEST(WebViewBridge, ALocalPageCallsTheHostAndAFrameIsRefused) {
    const auto pages = kestmor::embedded_page_table();
    const auto grants = probe_grants();
    webshell::ShellConfig config;
    config.product_name = "Kestmor bridge probe";
    config.identifier = "com.kestmor.bridge-probe";
    config.pages = &pages;
    config.command_grants = &grants;
    // Scripts may come only from the page's own origin.
    config.content_security_policy = {
        {"default-src", "'self'"}, {"script-src", "'self'"}, {"style-src", "'self' 'unsafe-inline'"}};

    Host host;
    webshell::AppBuilder builder;
    builder.invoke_handler([&host](webshell::App&, Invocation& call) { return handle(host, call); });
    builder.setup([](webshell::App& app) -> std::expected<void, std::string> {
        webshell::WindowSettings settings;
        settings.label = "probe";
        settings.page = webshell::WindowPage::app("probe.html");
        settings.title = "Kestmor bridge probe";
        settings.inner_size = {640, 480};
        auto window = app.create_window(std::move(settings));
        if (!window) {
            return std::unexpected(window.error());
        }
        return {};
    });
    auto backend = webshell::make_backend();
    // build returns either the app or an error text, which the assertion prints.
    auto app = builder.build(*backend, config, {"kestmor_webview_tests"});
    ASSERT_TRUE(app) << app.error();

    // Once the page has reported, the window is dragged by its drag bar; a page that never reports ends the
    // run instead of hanging it.
    DragOutcome drag;
    // The driver waits up to 60 s for the report. On timeout it exits with status 2, which fails
    // the check after run.
    std::thread driver([&] {
        {
            std::unique_lock lock(host.mutex);
            if (!host.reported.wait_for(lock, std::chrono::seconds(60),
                                        [&] { return host.report.has_value(); })) {
                (*app)->exit(2);
                return;
            }
        }
        drag = drag_the_window();
        (*app)->exit(0);
    });
    // run blocks this thread until the driver calls exit; the driver is joined before its results
    // are read.
    const int status = (*app)->run({});
    driver.join();
    ASSERT_EQ(status, 0) << "the page did not report";

    // The drag bar moves the window with the pointer; a press anywhere else in the page does not.
    ASSERT_TRUE(drag.before && drag.after_drag_bar && drag.after_page) << "the window was not found";
    // The drag bar press moves the window by the pointer's whole travel; the press at (300, 300)
    // must leave it where it was.
    EXPECT_EQ(*drag.after_drag_bar, (Position{drag.before->x + 200, drag.before->y + 160}));
    EXPECT_EQ(*drag.after_page, *drag.after_drag_bar);

    const json& results = *host.report;
    // Attaches up to the first 4000 characters of the report to every failure below.
    SCOPED_TRACE(results.dump(2).substr(0, 4000));
    const json greeting = {{"text", "grüße"}, {"list", {1, 2.5, nullptr, true}}};
    EXPECT_EQ(results["echo_json"], (json{{"resolved", {{"json", greeting}}}}));
    EXPECT_EQ(results["echo_default_args"], (json{{"resolved", {{"json", json::object()}}}}));
    EXPECT_EQ(results["echo_typed_array"], (json{{"resolved", {{"bytes", {8, 7}}}}}));
    EXPECT_EQ(results["echo_buffer"], (json{{"resolved", {{"bytes", {1, 2}}}}}));
    EXPECT_EQ(results["echo_not_json"]["type"], "string");
    EXPECT_EQ(results["echo_bad_name"], rejected("the command name must be a string"));
    EXPECT_EQ(results["fail"], rejected("boom: \"quoted\""));
    EXPECT_EQ(results["not_granted"], rejected("Command not_granted not allowed by ACL"));
    EXPECT_EQ(results["unserved"], rejected("Command unserved not found"));
    EXPECT_EQ(results["dropped"], rejected("the command ended without an answer"));
    EXPECT_EQ(results["later"], (json{{"resolved", "late"}}));
    EXPECT_EQ(results["drag_without_press"], rejected("no mouse button is held in the window `probe`"));
    EXPECT_EQ(results["big"], (json{{"resolved", 20000000}}));
    // Only printed; no assertion bounds the time.
    std::printf("a 20 MB argument took %.0f ms there and back\n", results["big_ms"].get<double>());

    EXPECT_EQ(results["long_strings"], (json{{"keys", true},
                                             {"ascii", true},
                                             {"astral", true},
                                             {"at_limit", true},
                                             {"boundary", true},
                                             {"lookalike", true}}));
    EXPECT_EQ(results["long_astral_bytes"]["host"], results["long_astral_bytes"]["sent"]);

    const json& shape = results["shape"];
    EXPECT_EQ(shape["keys"], (json{"invoke"}));
    EXPECT_EQ(shape["frozen"], true);
    EXPECT_EQ(shape["writable"], false);
    EXPECT_EQ(shape["configurable"], false);
    // The page's invoke must present itself as native code when its source is read.
    EXPECT_NE(shape["source"].get<std::string>().find("[native code]"), std::string::npos);
    EXPECT_EQ(results["still_there"], true);

    // The host answers a foreign message with a refusal, and the program never hears of it.
    EXPECT_EQ(results["top_direct"]["resolved"]["ok"], false);
    EXPECT_TRUE(results["top_direct"]["resolved"]["value"].get<std::string>().starts_with("refused"));
    EXPECT_EQ(results["patched"], (json{{"resolved", {{"json", {{"still", "intact"}}}}}}));
    // The page's count of calls its patched function saw must stay at 0.
    EXPECT_EQ(results["patched_seen"], 0);

    const json& frame = results["frame"];
    EXPECT_EQ(frame["has_ipc"], "undefined");
    EXPECT_EQ(frame["handler_visible"], true);
    // Each way a frame tried to post to the handler itself must be refused.
    for (const auto* attempt : {"no_secret", "guessed_secret", "plain_string", "guessed_piece"}) {
        EXPECT_EQ(frame[attempt]["resolved"]["ok"], false) << attempt;
        EXPECT_TRUE(frame[attempt]["resolved"]["value"].get<std::string>().starts_with("refused")) << attempt;
    }
    // Calls from frames never reach handle, so only the top page's echo calls are counted.
    EXPECT_EQ(std::ranges::count(host.handled, "echo"), 6) << "only the top frame's own calls got through";
}

} // namespace
