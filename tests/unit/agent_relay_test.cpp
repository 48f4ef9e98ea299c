/*
 * Tests for the relay that carries an agent process's line-by-line JSON output to the Computer
 * page, the session's event log and desktop notifications. Most tests call
 * kestmor::handle_cli_event directly or push a whole output text through test_support::relay, then
 * compare session.log() and the scripts the fake page evaluated against hook_script of each event
 * in canonical form. Other tests start a real /bin/sh child through start_shell, so that
 * read_cli_stdout and read_cli_stderr see real pipes, exit statuses and signals. The session
 * registry belongs to the whole process, so the one test that stops every session resets its
 * counter for the tests that follow.
 */
#include "computer/agent_relay.h"
#include "computer/event_notification.h"
#include "computer/stderr_tail.h"
#include "support/agent_sessions.h"
#include "support/command_app.h"
#include "support/processes.h"
#include "support/scratch_folder.h"
#include "webshell/core/percent_encoding.h"
#include "webshell/core/unicode_text.h"

#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <pthread.h>

namespace {

using test_support::evaluated_scripts;
using test_support::hook_script;
using test_support::relay;
using test_support::TestSession;

// Builds the exit event the relay is expected to log: "code" holds the exit status as a number, or
// JSON null when there is none, and "stderr" holds the tail text given.
nlohmann::json exit_event(std::optional<int> code, std::string stderr_text = {}) {
    return {{"code", code ? nlohmann::json(*code) : nlohmann::json()},
            {"stderr", std::move(stderr_text)},
            {"type", "exit"}};
}

// Serialized with nlohmann's default object, whose keys come out sorted, so exit_text(3) is
// {"code":3,"stderr":"","type":"exit"}, the same bytes the log and hook scripts hold.
std::string exit_text(std::optional<int> code, std::string stderr_text = {}) {
    return exit_event(code, std::move(stderr_text)).dump();
}

// Each test gets a fresh fake command application; page is its "computer" window, whose recorded
// calls and evaluations the tests inspect.
class AgentRelay : public testing::Test {
protected:
    std::unique_ptr<fake::FakeApp> app = fake::make_command_app();
    // Members are initialized in declaration order, so app exists before page is bound to its
    // window.
    fake::FakeWindow& page = *app->fake_window("computer");
};

TEST_F(AgentRelay, HandsOnEveryObjectLineAndSkipsTheRest) {
    const TestSession session("/projects/lines");
    relay(*app, session.folder(), 7,
          "{\"type\":\"a\"}\r\n"          // a carriage return before the line feed
          "[1,2]\n42\n\"text\"\nnull\n\n" // JSON that is not an object, and an empty line
          "{\"type\":\"b\"\n"             // broken JSON
          "{\"type\":\"c\"} x\n"          // something after the value
          "  {\"z\":1,\"a\":{\"y\":2,\"b\":3},\"type\":\"d\",\"a\":0}  \n" // keys sorted, the last duplicate
                                                                           // wins
          "{\"type\":\"e\"}");                                             // no line feed at the end
    // Of the input, only a, d and e are objects parsed whole: arrays, scalars, null, the empty
    // line, broken JSON and trailing text are skipped. The duplicate key "a" keeps its last value
    // 0, and the line without a final line feed still counts.
    const std::vector<std::string> events = {R"({"type":"a"})", R"({"a":0,"type":"d","z":1})",
                                             R"({"type":"e"})", exit_text(std::nullopt)};
    EXPECT_EQ(session.log(), events);
    // The page expects every event's hook call in log order, joined by commas, however the calls
    // were split into evaluations.
    std::string page_scripts;
    for (const auto& event : events) {
        if (!page_scripts.empty()) {
            page_scripts += ',';
        }
        page_scripts += hook_script(event, session.folder());
    }
    EXPECT_EQ(evaluated_scripts(page), page_scripts);
}

TEST_F(AgentRelay, ReadsLinesOfAnyLength) {
    const TestSession session("/projects/long line");
    const std::string text(10'000'000, 'q');
    const std::string line = nlohmann::json{{"text", text}, {"type", "long"}}.dump();
    relay(*app, session.folder(), 7, line + "\n" + R"({"type":"after"})" + "\n");
    const auto log = session.log();
    // Three entries: the 10,000,000-character line unchanged, the line after it, then the exit
    // event.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(log[0] == line);
    EXPECT_EQ(log[1], R"({"type":"after"})");
}

// A line may be as long as the longest message the page may send, 40,000,000 bytes; a longer one, also one
// that never ends, stops the relay as soon as it has passed that, and the exit event follows.
TEST_F(AgentRelay, ALineLongerThanFortyMillionBytesEndsTheRelay) {
    // The text is padded so the whole dumped line is exactly size bytes; for 40,000,000 that is
    // 39,999,976 'q's plus the 24 bytes around them.
    const auto object_line = [](std::size_t size) {
        // {"text":"...","type":"big"} has 24 bytes around the text.
        return nlohmann::json{{"text", std::string(size - 24, 'q')}, {"type", "big"}}.dump();
    };
    const std::string after = R"({"type":"after"})";
    // The first case shows that a trailing carriage return is not counted toward the limit. Once a
    // line is over it, the relay stops and even the valid line after it is never logged; a line
    // that never ends stops it after the lines already read.
    const struct {
        std::string name;
        std::string output;
        std::vector<std::string> logged;
    } cases[] = {
        {"exactly the limit, with a carriage return",
         object_line(40'000'000) + "\r\n" + after + "\n",
         {object_line(40'000'000), after}},
        {"one byte over", object_line(40'000'001) + "\n" + after + "\n", {}},
        {"no line feed at all", after + "\n" + std::string(50'000'000, 'x'), {after}},
    };
    for (const auto& [name, output, logged] : cases) {
        const TestSession session("/projects/endless line");
        // Stderr is captured per case so that each case's diagnostic is checked on its own.
        testing::internal::CaptureStderr();
        relay(*app, session.folder(), 7, output);
        const std::string diagnostics = testing::internal::GetCapturedStderr();
        // Makes sure the helper really produced a 40,000,000-byte line before the limit case is
        // trusted; the other names skip the check.
        ASSERT_TRUE(name != "exactly the limit, with a carriage return" || logged[0].size() == 40'000'000u);
        // Every case, stopped or not, ends with the exit event.
        auto expected = logged;
        expected.push_back(exit_text(std::nullopt));
        const auto log = session.log();
        EXPECT_TRUE(log == expected) << name << ": " << log.size() << " entries";
        // The diagnostic must appear exactly when the relay stopped early, that is in the two
        // cases that log fewer than two events besides the exit.
        EXPECT_EQ(diagnostics.find("longer than 40000000 bytes") != std::string::npos, logged.size() < 2u)
            << name << ": " << diagnostics;
    }
}

TEST_F(AgentRelay, ALineThatIsNotUtf8EndsTheRelayAndTheExitEventFollows) {
    const TestSession session("/projects/bytes");
    // The second line carries bytes that are not valid UTF-8; the relay ends there, so the third,
    // valid line is never logged.
    relay(*app, session.folder(), 7, "{\"type\":\"first\"}\n{\"t\":\"\xff\xfe\"}\n{\"type\":\"never\"}\n");
    EXPECT_EQ(session.log(), (std::vector<std::string>{R"({"type":"first"})", exit_text(std::nullopt)}));
}

TEST_F(AgentRelay, EventsChangeTheFlagsAndTheLogAsTheirTypeSays) {
    // One event with the session's busy and waiting flags before and after it, and whether it
    // lands in the log.
    struct Case {
        std::string event;
        bool busy_before;
        bool waiting_before;
        bool busy_after;
        bool waiting_after;
        bool logged;
    };
    // Each event is written in its canonical form, keys in byte order, as the log and the page get it.
    const std::vector<Case> cases = {
        {R"({"quiet":true,"type":"ask"})", false, false, false, true, true},
        {R"({"quiet":true,"type":"approval"})", true, false, true, true, true},
        {R"({"type":"vault.needed"})", false, false, false, true, true},
        {R"({"type":"answered"})", true, true, true, false, true},
        {R"({"type":"shell.start"})", false, true, true, true, true},
        {R"({"type":"turn.started"})", false, false, true, false, true},
        {R"({"type":"shell.end"})", true, true, false, false, true},
        {R"({"quiet":true,"type":"turn.completed"})", true, true, false, false, true},
        {R"({"type":"exit"})", true, true, false, false, true},
        {R"({"text":"x","type":"delta"})", true, true, true, true, false},
        {R"({"type":"files"})", false, true, false, true, false},
        {R"({"type":"something else"})", true, false, true, false, true},
        {R"({"type":"Ask"})", false, false, false, false, true},
        {R"({"type":7})", true, true, true, true, true},
        {R"({"text":"no type"})", false, true, false, true, true},
    };
    // Read from the table: ask, approval and vault.needed set waiting and leave busy; answered
    // clears waiting; shell.start and turn.started set busy; shell.end, turn.completed and exit
    // clear both. Delta and files change nothing and are not logged; unknown types, "Ask" in other
    // case, a number as type and a missing type change nothing but are logged.
    for (const auto& c : cases) {
        const TestSession session("/projects/flags");
        // The flags are set under the session's lock before each event, so each case starts from
        // its own state.
        session.with([&](kestmor::Session& entry) {
            entry.busy = c.busy_before;
            entry.waiting = c.waiting_before;
        });
        // Clearing the page's calls leaves only this event's hook call to compare.
        page.calls.clear();
        kestmor::handle_cli_event(*app, session.folder(), 7, nlohmann::json::parse(c.event));
        // Delivery to the page goes through the application's pump, so the test pumps until one
        // evaluation has run.
        test_support::pump_until_evaluated(*app, page, 1);
        EXPECT_EQ(session.busy_and_waiting(), std::pair(c.busy_after, c.waiting_after)) << c.event;
        EXPECT_EQ(session.log(), c.logged ? std::vector<std::string>{c.event} : std::vector<std::string>{})
            << c.event;
        // Logged or not, every event reaches the page.
        EXPECT_EQ(evaluated_scripts(page), hook_script(c.event, session.folder())) << c.event;
    }
}

TEST_F(AgentRelay, TheLogKeepsTheNewest3000Events) {
    const TestSession session("/projects/many");
    for (int number = 1; number <= 3001; ++number) {
        kestmor::handle_cli_event(*app, session.folder(), 7, {{"n", number}});
    }
    const auto log = session.log();
    // 3001 events in, 3000 kept: only {"n":1} was dropped from the front.
    ASSERT_EQ(log.size(), 3000u);
    EXPECT_EQ(log.front(), R"({"n":2})");
    EXPECT_EQ(log.back(), R"({"n":3001})");
}

// A replay rebuilds the page from the log: however long the conversation, the log still begins with the
// newest event of each kind that sets the page's state, in the order they came, then the newest events.
TEST_F(AgentRelay, TrimmingKeepsWhatAReplayRebuildsTheStateFrom) {
    const struct {
        std::string_view name;
        std::vector<std::string> before;
        std::vector<std::string> kept;
    } cases[] = {
        {"the start and the agent's ready event",
         {R"({"folder":"/projects/long","type":"started"})", R"({"model":"m","type":"ready"})"},
         {R"({"folder":"/projects/long","type":"started"})", R"({"model":"m","type":"ready"})"}},
        {"only the newest of a kind, in arrival order",
         {R"({"folder":"/projects/long","type":"started"})", R"({"model":"a","type":"ready"})",
          R"({"mode":"x","type":"settings"})", R"({"type":"turn.started"})",
          R"({"model":"b","type":"ready"})", R"({"items":[],"type":"todo"})", R"({"type":"turn.completed"})",
          R"({"label":"t","type":"turn.started"})", R"({"info":1,"type":"note"})"},
         {R"({"folder":"/projects/long","type":"started"})", R"({"mode":"x","type":"settings"})",
          R"({"model":"b","type":"ready"})", R"({"items":[],"type":"todo"})",
          R"({"label":"t","type":"turn.started"})"}},
        {"a shell still running",
         {R"({"folder":"/projects/long","type":"started"})",
          R"({"command":"make","id":"s1","type":"shell.start"})"},
         {R"({"folder":"/projects/long","type":"started"})",
          R"({"command":"make","id":"s1","type":"shell.start"})"}},
    };
    for (const auto& [name, before, kept] : cases) {
        const TestSession session("/projects/long");
        for (const auto& text : before) {
            kestmor::handle_cli_event(*app, session.folder(), 7, nlohmann::json::parse(text));
        }
        // 5000 output events overflow the 3000-entry log, so trimming runs while the state events
        // sit at its start.
        for (int number = 1; number <= 5000; ++number) {
            kestmor::handle_cli_event(
                *app, session.folder(), 7,
                {{"id", "s1"}, {"n", number}, {"text", "out"}, {"type", "shell.output"}});
        }
        const auto log = session.log();
        ASSERT_EQ(log.size(), 3000u) << name;
        EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + std::ptrdiff_t(kept.size())), kept)
            << name;
        // The kept prefix takes its slots from the 3000, so with two kept events the first
        // ordinary entry is n = 5000 - 3000 + 2 + 1 = 2003, and 2003 through 5000 are the newest
        // 2998 events.
        EXPECT_EQ(log[kept.size()], R"({"id":"s1","n":)" + std::to_string(5000 - 3000 + kept.size() + 1) +
                                        R"(,"text":"out","type":"shell.output"})")
            << name;
        EXPECT_EQ(log.back(), R"({"id":"s1","n":5000,"text":"out","type":"shell.output"})") << name;
    }
}

TEST_F(AgentRelay, EventsOfAnotherStartOrOfAFolderWithoutSessionChangeNothing) {
    // The session's current start is 8, while every event below comes tagged with start 7.
    const TestSession session("/projects/restarted", 8);
    auto agent_input = session.attach_input();
    app->fake_notifier()->shown.clear();
    // One folder has a session of another start, the other has no session at all; an ask would
    // otherwise set waiting and notify.
    for (const auto& folder : {session.folder(), std::string("/projects/never started")}) {
        kestmor::handle_cli_event(*app, folder, 7, {{"type", "ask"}, {"question", "old?"}});
    }
    EXPECT_EQ(session.busy_and_waiting(), std::pair(false, false));
    // The old start's end of output leaves the new start's input open and logs no exit event.
    relay(*app, session.folder(), 7, R"({"type":"turn.started"})");
    EXPECT_TRUE(session.log().empty());
    EXPECT_TRUE(session.with([](kestmor::Session& entry) { return entry.input != nullptr; }));
    // Neither the ask events nor the relayed turn.started produced any page evaluation.
    EXPECT_EQ(test_support::evaluation_count(page), 0u);
    EXPECT_TRUE(app->fake_notifier()->shown.empty());
}

TEST_F(AgentRelay, AFloodOfSmallEventsReachesThePageWholeAndInOrderInFewEvaluations) {
    const TestSession session("/projects/flood");
    constexpr int event_count = 100'000;
    std::string output;
    std::string expected;
    for (int number = 1; number <= event_count; ++number) {
        const std::string event = R"({"n":)" + std::to_string(number) + R"(,"type":"tick"})";
        output += event + "\n";
        expected += hook_script(event, session.folder()) + ",";
    }
    // Besides the 100,000 ticks, the page also gets the exit event's hook call last.
    expected += hook_script(exit_text(std::nullopt), session.folder());
    relay(*app, session.folder(), 7, std::move(output));
    EXPECT_TRUE(evaluated_scripts(page) == expected);
    // Fewer evaluations than events shows the ticks were batched into shared evaluations rather
    // than sent one each.
    EXPECT_LT(test_support::evaluation_count(page), std::size_t(event_count));
    // The log stays capped at max_logged_events even though the page got every event.
    EXPECT_EQ(session.log().size(), kestmor::max_logged_events);
}

TEST_F(AgentRelay, WhileThePageRunsAnEvaluationEventsWaitAndAStreamedTextReplacesTheOneRightBeforeIt) {
    const TestSession session("/projects/stream");
    const TestSession other("/projects/other");
    const auto delta = [](std::string text) {
        return nlohmann::json{{"text", std::move(text)}, {"type", "delta"}};
    };
    // With evaluations held, the page never reports the end of one, so later events must wait in
    // the queue.
    page.hold_evaluations = true;
    kestmor::handle_cli_event(*app, session.folder(), 7, delta("a"));
    app->pump();
    ASSERT_EQ(test_support::evaluation_count(page), 1u);

    // These all arrive while the first evaluation is still running and wait together.
    const std::vector<std::pair<std::string, nlohmann::json>> waiting = {
        {session.folder(), delta("ab")},        {session.folder(), delta("abc")},
        {session.folder(), {{"type", "echo"}}}, {session.folder(), delta("abcd")},
        {session.folder(), delta("abcde")},     {other.folder(), delta("x")},
        {session.folder(), delta("abcdef")},
    };
    for (const auto& [folder, event] : waiting) {
        kestmor::handle_cli_event(*app, folder, 7, event);
    }
    app->pump();
    // Pumping alone does not start a second evaluation while the first is unfinished.
    EXPECT_EQ(test_support::evaluation_count(page), 1u)
        << "the next evaluation waits for the page's end of this one";

    page.finish_evaluations();
    test_support::pump_until_evaluated(*app, page, 2);
    // A delta replaced the waiting delta right before it only when that one came from the same
    // folder: ab gave way to abc and abcd to abcde, but echo and the other folder's x stand
    // between and are kept, so abcdef is added after x.
    std::string expected = hook_script(delta("a").dump(), session.folder());
    for (const auto& [folder, event] : std::vector<std::pair<std::string, nlohmann::json>>{
             {session.folder(), delta("abc")},
             {session.folder(), {{"type", "echo"}}},
             {session.folder(), delta("abcde")},
             {other.folder(), delta("x")},
             {session.folder(), delta("abcdef")},
         }) {
        expected += ',';
        expected += hook_script(event.dump(), folder);
    }
    EXPECT_EQ(evaluated_scripts(page), expected);
    EXPECT_EQ(test_support::evaluation_count(page), 2u);
    // Only echo is logged, as none of the deltas go to the log.
    EXPECT_EQ(session.log(), std::vector<std::string>{R"({"type":"echo"})"})
        << "streamed texts are never logged";
}

// A page that does not finish an evaluation must not make the program hold every event: what waits is
// bounded, the oldest waiting events go first, the newest always reaches the page, and it is said once.
TEST_F(AgentRelay, WhatWaitsForABusyPageIsBoundedAndTheNewestEventsReachIt) {
    const TestSession session("/projects/busy page");
    page.hold_evaluations = true;
    kestmor::handle_cli_event(*app, session.folder(), 7, {{"type", "first"}});
    app->pump();
    ASSERT_EQ(test_support::evaluation_count(page), 1u);

    // 150 waiting events of about 1 MB each, far beyond what the relay keeps for a page that does
    // not finish.
    const std::string megabyte(1'000'000, 'o');
    const auto event = [&](int number) {
        return nlohmann::json{{"n", number}, {"text", megabyte}, {"type", "shell.output"}};
    };
    constexpr int waiting = 150;
    testing::internal::CaptureStderr();
    for (int number = 1; number <= waiting; ++number) {
        kestmor::handle_cli_event(*app, session.folder(), 7, event(number));
    }
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_NE(diagnostics.find("the Computer page is not taking agent events"), std::string::npos);
    // Looks for a second mention after the first line ends; finding one means the warning was
    // repeated.
    EXPECT_EQ(diagnostics.find("the Computer page", diagnostics.find('\n')), std::string::npos)
        << "said more than once: " << diagnostics;

    page.finish_evaluations();
    test_support::pump_until_evaluated(*app, page, 2);
    ASSERT_EQ(test_support::evaluation_count(page), 2u);
    // The first five characters of the call record are dropped, leaving the evaluated script.
    const std::string second = page.calls.back().substr(5);
    // The second evaluation holds between 32 and 64 MiB, so older waiting events were dropped and
    // not all 150 MB waited.
    EXPECT_LE(second.size(), 64u * 1024 * 1024);
    EXPECT_GT(second.size(), 32u * 1024 * 1024);
    // Whole hook calls, ending with the newest event.
    EXPECT_TRUE(second.starts_with("[[{\"n\":"));
    // The batch starts at the beginning of a whole hook call for an output event, not midway
    // through one, and closes with the hook call of event 150.
    EXPECT_TRUE(second.ends_with(hook_script(event(waiting).dump(), session.folder()) + "]"));
}

TEST_F(AgentRelay, NothingGoesToAPageWhoseWindowDoesNotExist) {
    const TestSession session("/projects/no window");
    // The test keeps the window object alive, so it can still see that nothing reached it; the application
    // no longer knows it.
    const std::shared_ptr<webshell::Window> forgotten = app->window("computer");
    app->forget_window_for_test("computer");
    kestmor::handle_cli_event(*app, session.folder(), 7, {{"type", "echo"}});
    app->pump();
    // Nothing reached the forgotten window, yet the event was still logged.
    EXPECT_EQ(test_support::evaluation_count(page), 0u);
    EXPECT_EQ(session.log(), std::vector<std::string>{R"({"type":"echo"})"});
}

TEST_F(AgentRelay, OnceEverySessionIsStoppedForTheEndNoEventReachesTheApplication) {
    // The application goes away right after the end's stop: the readers' last events must not use it.
    const TestSession session("/projects/ending");
    // Marks the registry as stopped for the end, which handle_cli_event checks before it touches
    // the application.
    kestmor::stop_all_sessions();
    // The event arrives from a worker thread, as it would from a reader that outlives the stop.
    app->on_worker([&] {
        kestmor::handle_cli_event(*app, session.folder(), 7, {{"type", "turn.completed"}, {"last", "x"}});
    });
    app->pump();
    EXPECT_EQ(test_support::evaluation_count(page), 0u);
    EXPECT_TRUE(app->fake_notifier()->shown.empty());
    // The registry is the process's: the tests after this one run in the same process, which is not ending.
    kestmor::lock_sessions()->stops_of_all = 0;
}

// A start of a real process whose output and standard error the reader threads take.
struct RealStart {
    // The thread reading standard error into tail; it must be joined before the struct is
    // destroyed, as std::thread terminates the program if destroyed while joinable.
    std::thread stderr_reader;
    // Shared between the stderr reader, which fills it, and the stdout reader, which takes from it
    // for the exit event.
    std::shared_ptr<kestmor::StderrTail> tail = std::make_shared<kestmor::StderrTail>();
    // Empty when the child failed to start, so a failed start can still return a RealStart.
    std::optional<webshell::ChildOutput> output;
};

// Pipes all three streams of a shell running script, starts the stderr reader at once, and gives
// the session the child process and an AgentInput over its standard input; the caller runs the
// stdout reader.
RealStart start_shell(const TestSession& session, const std::string& script) {
    webshell::ChildLaunch launch;
    launch.program = "/bin/sh";
    launch.arguments = {"-c", script};
    launch.input = launch.output = launch.error = webshell::ChildStream::pipe;
    auto started = webshell::start_child(launch);
    if (!started) {
        ADD_FAILURE() << started.error();
        return {};
    }
    RealStart start;
    // Both output streams are wrapped by watched_output together with the process, so reading can
    // end even while the pipe stays open.
    start.output = test_support::watched_output(std::move(started->output), started->process);
    start.stderr_reader =
        std::thread(kestmor::read_cli_stderr, start.tail,
                    test_support::watched_output(std::move(started->error), started->process));
    session.with([&](kestmor::Session& entry) {
        entry.child = std::move(started->process);
        entry.input = std::make_shared<kestmor::AgentInput>(std::move(started->input));
    });
    return start;
}

TEST_F(AgentRelay, TheExitEventCarriesTheExitStatusOrNull) {
    struct Case {
        std::string script;
        std::optional<int> code;
    };
    // A normal exit gives its code; death by signal, standard output closed early and a non-UTF-8
    // line while the process lives on all give a null code.
    const std::vector<Case> cases = {
        {"echo '{\"type\":\"bye\"}'; exit 3", 3},
        {"exit 0", 0},
        {"kill -KILL $$", std::nullopt},
        // The output ends while the process runs on.
        {"exec >&-; exec sleep 5", std::nullopt},
        // A line that is not UTF-8 ends the relay while the agent still runs.
        {"printf '\\377\\n'; exec sleep 5", std::nullopt},
    };
    for (const auto& c : cases) {
        const TestSession session("/projects/exit");
        auto start = start_shell(session, c.script);
        // The stdout reader runs on a worker thread, as in the program, while the test waits for
        // it.
        app->on_worker([&] {
            kestmor::read_cli_stdout(*app, session.folder(), 7, start.tail, *std::move(start.output));
        });
        EXPECT_EQ(session.log().back(), exit_text(c.code)) << c.script;
        // The end of output closes the input; the process is left to the next start, stop or removal.
        EXPECT_TRUE(session.with([](kestmor::Session& entry) { return entry.input == nullptr; })) << c.script;
        // Dropping the child releases the process so the next case starts clean.
        session.with([](kestmor::Session& entry) { entry.child.reset(); });
        // The stderr reader ends once standard error closes and must be joined before start is
        // destroyed.
        start.stderr_reader.join();
    }
}

TEST_F(AgentRelay, TheEndOfAnAgentIsReportedWhileWhatItStartedKeepsItsOutputOpen) {
    const TestSession session("/projects/left-behind");
    // The background sleep holds the agent's standard output and error far longer than the test runs.
    auto start = start_shell(session, R"(sleep 300 & echo "{\"type\":\"bg\",\"pid\":$!}"; exit 3)");
    std::atomic<bool> reader_done = false;
    std::thread reader([&] {
        kestmor::read_cli_stdout(*app, session.folder(), 7, start.tail, *std::move(start.output));
        reader_done = true;
    });
    // The test pumps the application while waiting, so events the reader posts can run on this
    // thread.
    const bool reported = test_support::eventually(
        [&] {
            app->pump();
            return reader_done.load();
        },
        std::chrono::seconds(20));
    if (!reported) {
        // Lets the readers go, so that the failure is reported rather than waited for.
        session.with([](kestmor::Session& entry) { entry.child->kill(); });
    }
    reader.join();
    start.stderr_reader.join();
    ASSERT_TRUE(reported);

    const auto log = session.log();
    ASSERT_EQ(log.size(), 2u);
    // The first logged event carries the background process's pid, echoed by the shell.
    const pid_t left_behind = nlohmann::json::parse(log[0])["pid"];
    EXPECT_EQ(log[1], exit_text(3));
    // The page learns of the end: the agent no longer takes messages.
    EXPECT_TRUE(session.with([](kestmor::Session& entry) { return entry.input == nullptr; }));
    // The agent itself has exited even though its output pipes are still held open.
    EXPECT_FALSE(session.with([](kestmor::Session& entry) { return kestmor::child_running(entry); }));

    // What the agent left behind runs on until its session is stopped, and then goes with it.
    EXPECT_TRUE(test_support::process_alive(left_behind));
    // Stopping the session also ends what the agent left behind.
    session.with([](kestmor::Session& entry) { kestmor::stop_session(entry); });
    EXPECT_TRUE(test_support::eventually([&] { return !test_support::process_alive(left_behind); }));
}

TEST_F(AgentRelay, TheExitEventCarriesTheLast1500CharactersOfTheStderrTail) {
    const TestSession session("/projects/stderr");
    // 3000 two-byte characters: the tail keeps the last 4000 bytes, the event the last 1500 characters.
    std::string error;
    // 2990 two-byte characters plus 10 digits make 5990 bytes. The tail keeps the last 4000, 1995
    // characters plus digits; the event takes the last 1500 characters, 1490 two-byte ones plus
    // digits, 2990 bytes.
    for (int index = 0; index < 2990; ++index) {
        error += "\xc3\xa9";
    }
    error += "0123456789";
    relay(*app, session.folder(), 7, "", error);
    const auto expected_stderr = std::string(webshell::last_characters(error, 1500));
    EXPECT_EQ(session.log(), std::vector<std::string>{exit_text(std::nullopt, expected_stderr)});
    EXPECT_EQ(expected_stderr.size(), 1490u * 2 + 10);
}

TEST(StderrTail, KeepsTheLast4000BytesFromACharacterBoundary) {
    kestmor::StderrTail plain;
    // 3000 then 2000 bytes make 5000, of which the last 4000 are 2000 'a's and 2000 'b's.
    kestmor::append_to_tail(plain, std::string(3000, 'a'));
    kestmor::append_to_tail(plain, std::string(2000, 'b'));
    EXPECT_EQ(plain.text, std::string(2000, 'a') + std::string(2000, 'b'));

    // 1400 three-byte characters: the cut at byte 200 falls inside one, and moves on to the next.
    kestmor::StderrTail euros;
    std::string text;
    for (int index = 0; index < 1400; ++index) {
        text += "\xe2\x82\xac";
    }
    kestmor::append_to_tail(euros, text);
    // 4200 bytes cut at byte 200 land inside the character starting at byte 198, so the tail
    // starts at byte 201 and holds 3999 bytes, 1333 whole characters.
    EXPECT_EQ(euros.text.size(), 3999u);
    EXPECT_TRUE(webshell::is_well_formed_utf8(euros.text));

    // A character split between two chunks arrives as replacement characters.
    kestmor::StderrTail split;
    kestmor::append_to_tail(split, "x\xe2\x82");
    kestmor::append_to_tail(split, "\xac");
    // Each chunk is made well-formed on its own: the incomplete pair of bytes becomes one
    // replacement character, the lone continuation byte another.
    EXPECT_EQ(split.text, "x\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(StderrTail, ASignalDuringAReadDoesNotEndTheReading) {
    // A handler installed without SA_RESTART makes a blocked read fail with EINTR.
    struct sigaction interrupting {};
    // No flags are set, so SA_RESTART is absent and a blocked read is interrupted rather than
    // restarted.
    interrupting.sa_handler = [](int) {};
    sigemptyset(&interrupting.sa_mask);
    struct sigaction previous {};
    // The previous handler is saved so it can be restored after the test.
    ASSERT_EQ(sigaction(SIGUSR1, &interrupting, &previous), 0);
    auto pipe = test_support::make_pipe();
    auto tail = std::make_shared<kestmor::StderrTail>();
    std::thread reader(kestmor::read_cli_stderr, tail, webshell::ChildOutput(std::move(pipe.read)));
    // The pause gives the reader time to block in read before the signal reaches its thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pthread_kill(reader.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A reader that gave up here would leave the agent to block once its standard error filled the pipe.
    test_support::write_and_close(std::move(pipe.write), "after the signal").join();
    reader.join();
    // Restores the earlier SIGUSR1 handling for the tests that follow.
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(tail->text, "after the signal");
}

TEST(StderrTail, TheExitEventTakesCharactersNotBytes) {
    kestmor::StderrTail tail;
    std::string text;
    // 1600 four-byte characters make 6400 bytes; the tail keeps 4000, 1000 characters, all under
    // the 1500-character limit.
    for (int index = 0; index < 1600; ++index) {
        text += "\xf0\x9f\x98\x80";
    }
    kestmor::append_to_tail(tail, text);
    const auto taken = kestmor::tail_for_exit(tail);
    EXPECT_EQ(webshell::count_characters(taken), 1000u); // 4000 bytes hold 1000 four-byte characters
    kestmor::StderrTail short_tail;
    kestmor::append_to_tail(short_tail, "short");
    // A tail under every limit is taken whole.
    EXPECT_EQ(kestmor::tail_for_exit(short_tail), "short");
}

TEST(EventNotification, FollowsTheEventTable) {
    struct Case {
        std::string event;
        bool german;
        std::optional<std::string> body;
    };
    // 250 characters alternating 'a' and a four-byte character: 625 bytes, so the 200 limit must
    // count characters.
    std::string long_body;
    for (int index = 0; index < 250; ++index) {
        long_body += index % 2 ? "\xf0\x9f\x98\x80" : "a";
    }
    // Table rules: quiet suppresses only when it is boolean true; a missing or non-string question
    // or last gives an empty body or the fixed done text; approval prefixes the title in the
    // chosen language; vault.needed and echo never notify.
    const std::vector<Case> cases = {
        {R"({"type":"ask","question":"Which file?"})", false, "Which file?"},
        {R"({"type":"ask"})", false, ""},
        {R"({"type":"ask","question":5})", false, ""},
        {R"({"type":"ask","question":"q","quiet":true})", false, std::nullopt},
        {R"({"type":"ask","question":"q","quiet":"true"})", false, "q"},
        {R"({"type":"ask","question":"q","quiet":false})", false, "q"},
        {R"({"type":"approval","title":"rm -rf build"})", false, "Allow?: rm -rf build"},
        {R"({"type":"approval"})", false, "Allow?: "},
        {R"({"type":"approval","title":"x"})", true, "Erlauben?: x"},
        {R"({"type":"turn.completed","last":"All tests pass."})", false, "All tests pass."},
        {R"({"type":"turn.completed","last":""})", false, "Done."},
        {R"({"type":"turn.completed","last":""})", true, "Fertig."},
        {R"({"type":"turn.completed","last":3})", false, "Done."},
        {nlohmann::json{{"type", "ask"}, {"question", long_body}}.dump(), false,
         std::string(webshell::first_characters(long_body, 200))},
        {R"({"type":"vault.needed"})", false, std::nullopt},
        {R"({"type":"echo"})", false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto event = nlohmann::json::parse(c.event);
        // The type is passed separately, so event_notification reads it from its argument, not
        // from the event.
        const std::string type = event["type"];
        const auto shown = kestmor::event_notification(event, type, "/home/me/proj", c.german);
        ASSERT_EQ(shown.has_value(), c.body.has_value()) << c.event;
        if (shown) {
            // Every notifying case uses the same title, built from the folder's last component
            // "proj".
            EXPECT_EQ(shown->title, "Kestmor \xc2\xb7 proj");
            EXPECT_EQ(shown->body, *c.body) << c.event;
        }
    }
    // This event has no "type" key at all and still yields a 200-character body, since the type
    // comes from the argument.
    EXPECT_EQ(webshell::count_characters(
                  kestmor::event_notification({{"question", long_body}}, "ask", "/p", false)->body),
              200u);
}

TEST(EventNotification, TheTitleNamesTheFolderByItsLastComponent) {
    // A trailing slash is ignored, and the root folder leaves an empty name after the prefix.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/home/me/proj", "Kestmor \xc2\xb7 proj"},
        {"/home/me/proj/", "Kestmor \xc2\xb7 proj"},
        {"/", "Kestmor \xc2\xb7 "},
    };
    for (const auto& [folder, title] : cases) {
        EXPECT_EQ(kestmor::event_notification({{"type", "ask"}}, "ask", folder, false)->title, title)
            << folder;
    }
}

TEST_F(AgentRelay, NotifiesUnlessTheComputerWindowIsVisibleAndFocused) {
    struct Case {
        bool visible;
        bool focused;
        std::set<std::string> failing;
        bool notifies;
    };
    // A notification is skipped only when the window is both visible and focused and both queries
    // succeed; a failing query counts as not visible or not focused.
    const std::vector<Case> cases = {
        {false, false, {}, true},
        {true, false, {}, true},
        {false, true, {}, true},
        {true, true, {}, false},
        {true, true, {"is_visible"}, true},
        {true, true, {"is_focused"}, true},
    };
    for (const auto& c : cases) {
        const TestSession session("/home/me/proj");
        page.visible = c.visible;
        page.focused = c.focused;
        page.failing = c.failing;
        page.calls.clear();
        app->fake_notifier()->shown.clear();
        app->on_worker([&] {
            kestmor::handle_cli_event(*app, session.folder(), 7, {{"type", "ask"}, {"question", "Go on?"}});
        });
        // The reader does not wait for the window's answer: the main thread shows the notification later.
        app->pump();
        ASSERT_EQ(app->fake_notifier()->shown.size(), c.notifies ? 1u : 0u);
        if (c.notifies) {
            EXPECT_EQ(app->fake_notifier()->shown[0].title, "Kestmor \xc2\xb7 proj");
            EXPECT_EQ(app->fake_notifier()->shown[0].body, "Go on?");
        }
        // The question waits for the user either way.
        EXPECT_EQ(session.busy_and_waiting(), std::pair(false, true));
    }
}

TEST_F(AgentRelay, OnlyEventsThatWouldNotifyAskAboutTheWindow) {
    const TestSession session("/home/me/proj");
    page.calls.clear();
    app->on_worker([&] {
        kestmor::handle_cli_event(*app, session.folder(), 7, {{"type", "tick"}});
        kestmor::handle_cli_event(*app, session.folder(), 7, {{"type", "ask"}, {"quiet", true}});
    });
    // Only hook calls reached the page: neither a tick nor a quiet ask queried the window's
    // visibility or focus.
    for (const auto& call : page.calls) {
        EXPECT_TRUE(call.starts_with("call ")) << call;
    }
    EXPECT_TRUE(app->fake_notifier()->shown.empty());
}

TEST_F(AgentRelay, NotificationsSpeakTheLanguageOfTheMoment) {
    // The locale variables are restored when saved goes out of scope.
    const test_support::SavedEnvironment saved({"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"});
    const TestSession session("/home/me/proj");
    for (const char* locale : {"de_DE.UTF-8", "en_US.UTF-8"}) {
        setenv("LC_ALL", locale, 1);
        // LANGUAGE is removed so that LC_ALL alone decides the language of each event.
        unsetenv("LANGUAGE");
        app->on_worker([&] {
            kestmor::handle_cli_event(*app, session.folder(), 7, {{"type", "turn.completed"}});
        });
        // Each event is pumped before the locale changes, so each notification shows the language
        // set at the time of its event.
        app->pump();
    }
    ASSERT_EQ(app->fake_notifier()->shown.size(), 2u);
    EXPECT_EQ(app->fake_notifier()->shown[0].body, "Fertig.");
    EXPECT_EQ(app->fake_notifier()->shown[1].body, "Done.");
}

} // namespace
