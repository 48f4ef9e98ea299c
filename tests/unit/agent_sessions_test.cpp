/*
 * Tests the per-folder agent session registry and the `computer_start` path built on it. Covered
 * are generations, replacing and stopping agents, refusing or cancelling starts, the environment
 * and search path an agent gets, and how its node is found. The `SessionRegistry` tests call the
 * kestmor registry functions directly with `/bin/sleep` or `sh` children. The `AgentStarts` tests
 * go through the fixture's fake app and invoke commands the way the computer page would. Processes
 * are checked through `/proc`, `process_exists` and `process_alive`, and registry state is read
 * under `lock_sessions()`.
 */
#include "computer/agent_environment.h"
#include "computer/agent_node.h"
#include "computer/agent_search_path.h"
#include "computer/project_folders.h"
#include "lib/menus/menu_events.h"
#include "lib/startup/run_events.h"
#include "support/agent_fixture.h"
#include "webshell/core/percent_encoding.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using test_support::eventually;
using test_support::forget_all_sessions;
using test_support::process_exists;
using Clock = std::chrono::steady_clock;

// A child that runs until it is killed, with a pipe for its standard input.
webshell::StartedChild sleeping_child() {
    // `sleep 600` outlives any test, so the child ends only when it is killed. The input pipe
    // gives the registration an `AgentInput` to wrap.
    auto started = webshell::start_child(webshell::ChildLaunch{
        .program = "/bin/sleep", .arguments = {"600"}, .input = webshell::ChildStream::pipe});
    // This is an EXPECT rather than an ASSERT because gtest's ASSERT macros can only be used in
    // functions returning void.
    EXPECT_TRUE(started) << started.error();
    return *std::move(started);
}

// Registers the child as the folder's agent through a start of its own, and answers its generation.
std::optional<std::uint64_t> register_child(const std::string& folder, webshell::StartedChild child) {
    // The start token is taken first, registration is done under it, and `end_start` always
    // follows. The cancellation test shows that `stop_all_sessions` waits until `end_start` is
    // called on a pending start.
    const auto start = kestmor::begin_start(folder);
    const auto generation = kestmor::register_session(
        *start, std::move(child.process), std::make_shared<kestmor::AgentInput>(std::move(child.input)));
    kestmor::end_start(start);
    // Only the generation is kept; the reason for a refused registration is dropped here.
    return generation ? std::optional(*generation) : std::nullopt;
}

// Registers a sleeping child for the folder and answers its generation and process id.
std::pair<std::uint64_t, pid_t> register_sleeper(const std::string& folder) {
    auto child = sleeping_child();
    // The process id is read before the child is moved into the registration.
    const pid_t id = child.process.id();
    const auto generation = register_child(folder, std::move(child));
    EXPECT_TRUE(generation);
    // On a refused registration the generation reads as 0; the EXPECT above has already reported
    // the failure.
    return {generation.value_or(0), id};
}

// Every process whose command line mentions `text`.
std::vector<pid_t> processes_mentioning(const std::string& text) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        // Only the all-digit entries of `/proc` are processes; entries such as `self` are skipped.
        if (!std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        // `cmdline` holds the arguments separated by NUL bytes. A search for text without a NUL
        // therefore matches inside one argument.
        const std::string command_line = test_support::read_process_file(entry.path() / "cmdline");
        if (command_line.find(text) != std::string::npos) {
            found.push_back(pid_t(std::stol(name)));
        }
    }
    return found;
}

// Splits a file on NUL bytes, for `/proc` `cmdline` and `environ`. A trailing NUL does not add an
// empty last piece, because the final `getline` hits end of file and fails.
std::vector<std::string> nul_separated(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> pieces;
    for (std::string piece; std::getline(in, piece, '\0');) {
        pieces.push_back(piece);
    }
    return pieces;
}

// The arguments of a process that has just been started: the kernel shows them only once the new program
// has been set up, a moment after its start returned.
std::vector<std::string> arguments_of(pid_t id) {
    const auto file = std::filesystem::path("/proc") / std::to_string(id) / "cmdline";
    std::vector<std::string> arguments;
    // The assignment inside the lambda keeps the last read. The retry ends as soon as the file
    // shows at least one argument.
    EXPECT_TRUE(eventually([&] { return !(arguments = nul_separated(file)).empty(); }));
    return arguments;
}

class SessionRegistry : public testing::Test {
protected:
    // The registry is shared state, so it is cleared both before and after each test to keep one
    // test's sessions out of the next.
    void SetUp() override { forget_all_sessions(); }
    void TearDown() override { forget_all_sessions(); }
};

TEST_F(SessionRegistry, EveryRegistrationGetsTheNextGenerationAndReplacesTheFoldersAgent) {
    // Generations come from one counter across all folders. So `/b` gets `first + 1` even though
    // it is a different folder.
    const auto [first, first_id] = register_sleeper("/a");
    const auto [second, second_id] = register_sleeper("/b");
    EXPECT_EQ(second, first + 1);
    {
        // Fills `/a` with a log entry and both flags so that the replacement below can be seen to
        // reset them.
        auto sessions = kestmor::lock_sessions();
        auto& a = sessions->by_folder.at("/a");
        a.log.append("ask", R"({"type":"ask"})");
        a.busy = true;
        a.waiting = true;
    }
    // Two folders with one live child each count as 2.
    EXPECT_EQ(kestmor::count_running_sessions(), 2u);

    // A second registration for `/a` takes the next generation, `second + 1`, and replaces the
    // entry instead of adding one.
    const auto [third, third_id] = register_sleeper("/a");
    EXPECT_EQ(third, second + 1);
    {
        auto sessions = kestmor::lock_sessions();
        const auto& a = sessions->by_folder.at("/a");
        EXPECT_EQ(a.generation, third);
        // The replacing entry starts over: empty log, both flags clear, and the new child's
        // process.
        EXPECT_TRUE(a.log.empty());
        EXPECT_FALSE(a.busy);
        EXPECT_FALSE(a.waiting);
        EXPECT_EQ(a.child->id(), third_id);
    }
    // The replaced agent was killed and is reaped away from the registry's lock.
    EXPECT_TRUE(kestmor::wait_until_all_reaped(Clock::now() + 5s));
    // Only the replaced agent of `/a` is gone; the agent of `/b` is untouched.
    EXPECT_FALSE(process_exists(first_id));
    EXPECT_TRUE(process_exists(second_id));
    // Still 2, since `/a` traded one running child for another.
    EXPECT_EQ(kestmor::count_running_sessions(), 2u);
}

TEST_F(SessionRegistry, StoppingASessionClosesItsInputClearsItsFlagsAndKillsItsProcess) {
    // `cat` ends by itself once its input closes; the kill must not wait for that.
    auto started = webshell::start_child(webshell::ChildLaunch{.program = "/bin/sh",
                                                               .arguments = {"-c", "exec cat >/dev/null"},
                                                               .input = webshell::ChildStream::pipe});
    // `sh -c "exec cat"` makes the registered process `cat` itself, so `id` is the process that
    // must be killed.
    ASSERT_TRUE(started);
    const pid_t id = started->process.id();
    ASSERT_TRUE(register_child("/a", *std::move(started)));
    {
        auto sessions = kestmor::lock_sessions();
        auto& a = sessions->by_folder.at("/a");
        a.busy = true;
        a.waiting = true;
        // `stop_session` is called while the registry lock is held. It must return without waiting
        // for the process to end, having cleared the input, the child and both flags.
        kestmor::stop_session(a);
        EXPECT_FALSE(a.input);
        EXPECT_FALSE(a.child);
        EXPECT_FALSE(a.busy);
        EXPECT_FALSE(a.waiting);
        EXPECT_FALSE(kestmor::child_running(a));
    }
    // The killed child is reaped after the lock is released, within five seconds.
    EXPECT_TRUE(kestmor::wait_until_all_reaped(Clock::now() + 5s));
    EXPECT_FALSE(process_exists(id));
}

TEST_F(SessionRegistry, StoppingEverySessionBeforeAnyStartDoesNothing) {
    // With no entries, stopping everything adds nothing and counts nothing as running.
    kestmor::stop_all_sessions();
    EXPECT_TRUE(kestmor::lock_sessions()->by_folder.empty());
    EXPECT_EQ(kestmor::count_running_sessions(), 0u);
}

TEST_F(SessionRegistry, StoppingEverySessionKeepsTheEntriesAndLeavesNoProcess) {
    const auto [a_generation, a_id] = register_sleeper("/a");
    const auto [b_generation, b_id] = register_sleeper("/b");
    // A log entry is added to show that stopping everything keeps each entry's log along with its
    // generation.
    kestmor::lock_sessions()->by_folder.at("/a").log.append("started", R"({"type":"started"})");

    kestmor::stop_all_sessions();
    // Reaped by the time it returns, so that a Quit right after leaves nothing behind.
    EXPECT_FALSE(process_exists(a_id));
    EXPECT_FALSE(process_exists(b_id));
    auto sessions = kestmor::lock_sessions();
    // Both entries survive; only their children are gone.
    ASSERT_EQ(sessions->by_folder.size(), 2u);
    auto& a = sessions->by_folder.at("/a");
    EXPECT_EQ(a.generation, a_generation);
    EXPECT_EQ(a.log.texts(), std::vector<std::string>{R"({"type":"started"})"});
    EXPECT_FALSE(kestmor::child_running(a));
    EXPECT_EQ(sessions->by_folder.at("/b").generation, b_generation);
    EXPECT_FALSE(kestmor::child_running(sessions->by_folder.at("/b")));
}

TEST_F(SessionRegistry, AStartAskedForBeforeEverySessionStoppedRegistersNothingAndIsWaitedFor) {
    const auto start = kestmor::begin_start("/a");
    auto child = sleeping_child();
    const pid_t id = child.process.id();
    // Atomic because the quit thread writes it while this thread reads it.
    std::atomic<bool> stopped_all = false;
    // `stop_all_sessions` runs on its own thread because it is expected to block while this start
    // is still open.
    std::thread quit([&] {
        kestmor::stop_all_sessions();
        stopped_all = true;
    });
    // Waits until the quit thread has marked the pending start as cancelled; `start_cancelled`
    // then holds the reason.
    ASSERT_TRUE(eventually([&] { return kestmor::start_cancelled(*start).has_value(); }));
    // Registering under a cancelled start is refused with `program_ending`, so nothing is added to
    // the registry.
    EXPECT_EQ(kestmor::register_session(*start, std::move(child.process),
                                        std::make_shared<kestmor::AgentInput>(std::move(child.input))),
              std::unexpected(kestmor::StartCancel::program_ending));
    // The end of the program waits until the start has answered.
    EXPECT_FALSE(stopped_all);
    // Closing the start releases the quit thread, which can now finish.
    kestmor::end_start(start);
    quit.join();
    EXPECT_TRUE(kestmor::lock_sessions()->by_folder.empty());
    EXPECT_TRUE(kestmor::wait_until_all_reaped(Clock::now() + 5s));
    // The child handed to the refused registration is still killed and reaped.
    EXPECT_FALSE(process_exists(id));
}

TEST_F(SessionRegistry, EveryWayOfStoppingAnAgentTakesWhatItStarted) {
    // Each ending (a stop, a restart by a new registration, and stopping everything) must also
    // kill a process the agent left in its group.
    const std::pair<std::string, std::function<void()>> endings[] = {
        {"a stop",
         [] {
             auto sessions = kestmor::lock_sessions();
             kestmor::stop_session(sessions->by_folder.at("/a"));
         }},
        {"a restart", [] { register_sleeper("/a"); }},
        {"the end of the program", [] { kestmor::stop_all_sessions(); }},
    };
    for (const auto& [name, end] : endings) {
        // An agent that leaves a process in the background, in its group, and prints that process's id.
        auto started = webshell::start_child(webshell::ChildLaunch{
            .program = "/bin/sh",
            .arguments = {"-c", "sleep 300 >/dev/null 2>&1 & echo $!; exec cat >/dev/null"},
            .input = webshell::ChildStream::pipe,
            .output = webshell::ChildStream::pipe});
        ASSERT_TRUE(started) << started.error();
        std::string printed;
        ASSERT_TRUE(webshell::read_to_end(started->output, printed, Clock::now() + 10s)) << name;
        // The printed text is the background pid followed by a newline, which `stoi` stops at.
        const pid_t left_behind = std::stoi(printed);
        ASSERT_TRUE(register_child("/a", *std::move(started))) << name;

        end();
        EXPECT_TRUE(kestmor::wait_until_all_reaped(Clock::now() + 5s)) << name;
        // The left-behind `sleep` is not the registry's own child, so it is polled with
        // `eventually` rather than covered by the reap wait.
        EXPECT_TRUE(eventually([&] { return !test_support::process_alive(left_behind); })) << name;
        // Clears the entry for `/a` so that the next ending starts from a fresh registration.
        forget_all_sessions();
    }
}

TEST(AgentEnvironment, ReplacesPathAndTheThreeFlagsAndKeepsEverythingElse) {
    // `SavedEnvironment` puts these variables back afterwards, since the test changes the process
    // environment.
    test_support::SavedEnvironment saved{"PATH", "KESTMOR_DESKTOP", "KESTMOR_NO_ANIMATION",
                                         "KESTMOR_NO_UPDATE_CHECK", "KESTMOR_TEST_MARKER"};
    // `KESTMOR_DESKTOP` is set to 0 to show the agent's copy is replaced with 1, not inherited.
    setenv("KESTMOR_DESKTOP", "0", 1);
    // These two are unset so the result must add them rather than keep existing values.
    unsetenv("KESTMOR_NO_ANIMATION");
    unsetenv("KESTMOR_NO_UPDATE_CHECK");
    // Spaces, `=` and `:` in the value check that other variables pass through unchanged.
    setenv("KESTMOR_TEST_MARKER", "a b=c:d", 1);
    setenv("PATH", "/own/bin", 1);
    auto entries = kestmor::agent_environment("/x/bin:/usr/bin");

    std::vector<std::string> expected;
    // The expected list is the current environment minus `PATH` and `KESTMOR_DESKTOP`, plus the
    // four replaced or added entries. The two unset flags are absent from `environ`, so nothing
    // else needs removing.
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        if (!text.starts_with("PATH=") && !text.starts_with("KESTMOR_DESKTOP=")) {
            expected.emplace_back(text);
        }
    }
    expected.insert(expected.end(), {"PATH=/x/bin:/usr/bin", "KESTMOR_NO_UPDATE_CHECK=1",
                                     "KESTMOR_NO_ANIMATION=1", "KESTMOR_DESKTOP=1"});
    // Both lists are sorted because the order of the entries is not checked.
    std::ranges::sort(entries);
    std::ranges::sort(expected);
    EXPECT_EQ(entries, expected);
}

TEST(AgentNode, IsTheFirstNodeOnTheSearchPathOfVersionTwentyOrNewer) {
    const test_support::ScratchFolder scratch("agent-node");
    // Each fake node is a script that prints its given text whatever its arguments, so it answers
    // `--version` with that text.
    const auto node = [&](std::string_view folder, std::string_view output) {
        return scratch.script(std::filesystem::path(folder) / "node",
                              "printf '%s\\n' '" + std::string(output) + "'");
    };
    // An empty folder and a folder containing a directory named `node` are both search-path
    // entries that hold no runnable node.
    std::filesystem::create_directories(scratch.path() / "empty");
    // A folder named node is no executable.
    std::filesystem::create_directories(scratch.path() / "dir" / "node");
    const auto path = [&](std::initializer_list<std::string_view> folders) {
        std::string joined;
        for (const auto folder : folders) {
            // Joins the scratch subfolders with `:`, as in a `PATH` value.
            joined += (joined.empty() ? "" : ":") + (scratch.path() / folder).string();
        }
        return joined;
    };
    const auto v20 = node("v20", "v20.0.0");
    node("v19", "v19.9.0");
    node("v22", "v22.3.0");
    // Text without the leading `v` is a node whose version cannot be read.
    node("words", "version 20");
    // Written without the execute permission.
    scratch.write("locked/node", "#!/bin/sh\nprintf 'v22.0.0\\n'\n");

    struct Case {
        std::string search_path;
        std::expected<std::filesystem::path, std::string> expected;
    };
    // The first node found decides the outcome, and later entries are not tried. For example,
    // `empty:v19:v20` gives `node-old` from v19, and `words:v20` gives `node-old` from the
    // unreadable version. Only a directory named `node` is skipped, so `dir:v20:v19` finds v20.
    const Case cases[] = {
        {path({"empty", "dir"}), std::unexpected("node-missing")},
        {"", std::unexpected("node-missing")},
        {path({"empty", "v19", "v20"}), std::unexpected("node-old")},
        {path({"words", "v20"}), std::unexpected("node-old")},
        // Found, though it cannot be run: too old rather than missing.
        {path({"locked", "v20"}), std::unexpected("node-old")},
        {path({"dir", "v20", "v19"}), v20},
        {path({"v22"}), scratch.path() / "v22" / "node"},
    };
    for (const auto& [search_path, expected] : cases) {
        EXPECT_EQ(kestmor::find_agent_node(search_path), expected) << search_path;
    }
}

TEST(AgentProgramPlace, AnAbsoluteSettingStandsAsItIsAndARelativeOneHangsOffTheExecutablesFolder) {
    const std::filesystem::path folder = "/opt/kestmor/bin";
    // An absolute script path is kept as given, whether or not the executable's folder is known.
    EXPECT_EQ(kestmor::resolve_agent_script("/srv/agent/main.js", folder), "/srv/agent/main.js");
    EXPECT_EQ(kestmor::resolve_agent_script("/srv/agent/main.js", std::nullopt), "/srv/agent/main.js");
    // A relative path is appended to the folder without being normalised, so `..` stays in the
    // result.
    EXPECT_EQ(kestmor::resolve_agent_script("../share/kestmor/cli/kestmor.js", folder),
              "/opt/kestmor/bin/../share/kestmor/cli/kestmor.js");
    // A relative path with no executable folder cannot be resolved and gives `nullopt`.
    EXPECT_EQ(kestmor::resolve_agent_script("../share/kestmor/cli/kestmor.js", std::nullopt), std::nullopt);
}

class AgentStarts : public test_support::AgentFixture {};

TEST_F(AgentStarts, StartsOnceAndRestartsOnlyWhenAsked) {
    const auto project = folder("p");
    list({project});
    // `start` answers the command's outcome as text: `"true"` when an agent was started, `"false"`
    // when one was already running.
    ASSERT_EQ(start(project), "true");
    const auto first = running_agent(project);
    ASSERT_TRUE(first);
    const auto first_generation = generation_of(project);

    // Without a restart, or with restart false, the running agent keeps its process id and
    // generation.
    EXPECT_EQ(start(project), "false");
    EXPECT_EQ(start(project, false), "false");
    EXPECT_EQ(running_agent(project), first);
    EXPECT_EQ(generation_of(project), first_generation);

    // A restart replaces the agent with a new process, gives a higher generation, and reaps the
    // old one.
    EXPECT_EQ(start(project, true), "true");
    const auto second = running_agent(project);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    EXPECT_GT(generation_of(project), first_generation);
    EXPECT_TRUE(kestmor::wait_until_all_reaped(Clock::now() + 5s));
    EXPECT_FALSE(process_exists(*first));
}

TEST_F(AgentStarts, AnEndedAgentIsStartedAgainWithoutRestart) {
    const auto project = folder("p");
    list({project});
    ASSERT_EQ(start(project), "true");
    const auto first = running_agent(project);
    ASSERT_TRUE(first);
    ::kill(*first, SIGKILL);
    ASSERT_TRUE(eventually([&] { return !running_agent(project); }));
    // An agent that has ended counts as not running, so a plain start starts it again.
    EXPECT_EQ(start(project), "true");
    EXPECT_TRUE(running_agent(project));
}

TEST_F(AgentStarts, RefusesInTheOrderOfItsChecks) {
    const auto listed = folder("listed");
    const auto gone = folder("gone");
    // `gone` is listed and then deleted, giving a listed folder that no longer exists.
    list({listed, gone});
    std::filesystem::remove(gone);
    // The fixture's script path is saved before the cases change it, so later cases can point back
    // at it.
    const auto script = *agent_program().script;
    const auto set_script = [&](std::optional<std::filesystem::path> path) { agent_program().script = path; };

    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string folder;
        std::string expected;
    };
    // Setting `LC_ALL` to German changes the language of the messages.
    const auto german = [] { setenv("LC_ALL", "de_DE.UTF-8", 1); };
    const auto no_permission = [&] {
        std::filesystem::permissions(bin() / "node", std::filesystem::perms::owner_read);
    };
    // The cases run in order and each `arrange` leaves its change in place. This is how one case
    // shows which check comes first. German stays set after the fourth case. The missing script
    // from "no place for the script" is still missing in the next two cases. Those cases show that
    // the folder check comes before the script check, and the script check before the node check.
    const std::vector<Case> cases = {
        {"a folder that is not listed", [] {}, folder("unlisted"), "unknown folder"},
        {"a trailing slash", [] {}, listed + "/", "unknown folder"},
        {"a listed folder that is gone", [] {}, gone, "This folder no longer exists."},
        {"a folder that is gone, in German", german, gone, "Den Ordner gibt es nicht mehr."},
        {"the list before the folder", [] {}, "/nowhere", "unknown folder"},
        {"no place for the script", [&] { set_script(std::nullopt); }, listed, "cli missing"},
        {"the folder before the script", [] {}, gone, "Den Ordner gibt es nicht mehr."},
        {"the script before node", [&] { use_node("v19.9.0"); }, listed, "cli missing"},
        {"no script file", [&] { set_script(script.parent_path() / "missing.js"); }, listed, "cli missing"},
        {"a folder in place of the script", [&] { set_script(script.parent_path()); }, listed, "cli missing"},
        {"node 19", [&] { set_script(script); }, listed, "node-old"},
        {"a node that cannot be run", no_permission, listed, "node-old"},
        {"node 20",
         [&] {
             std::filesystem::remove(bin() / "node");
             use_node("v20.0.0");
         },
         listed, "true"},
    };
    for (const auto& c : cases) {
        c.arrange();
        EXPECT_EQ(start(c.folder), c.expected) << c.name;
        // An agent may only be running for a case whose answer was `"true"`.
        EXPECT_EQ(running_agent(c.folder).has_value(), c.expected == "true") << c.name;
    }
}

// File names are bytes: a folder whose name is not UTF-8 shows with U+FFFD in its entry, and starts in the
// folder of its own bytes, added from the picker or from a drop.
TEST_F(AgentStarts, AFolderWhoseNameIsNotUtf8StartsInItself) {
    for (const std::string name : {"bad\xff"
                                   "name",
                                   "latin-\xe9t\xe9"}) {
        const auto project = folder(name);
        // Adding the folder answers the entry shown for it. The test checks that this entry is
        // well-formed UTF-8 and differs from the raw path.
        const auto entry = kestmor::add_project_folder(project, kestmor::UiLanguage::english);
        ASSERT_TRUE(entry);
        EXPECT_TRUE(webshell::is_well_formed_utf8(*entry));
        EXPECT_NE(*entry, project);
        // The start is asked for by the displayed entry, not by the raw bytes.
        ASSERT_EQ(start(*entry), "true") << *entry;
        const auto id = running_agent(*entry);
        ASSERT_TRUE(id);
        // The agent's working directory is the folder with the original bytes, not the UTF-8
        // entry.
        EXPECT_EQ(std::filesystem::read_symlink(std::filesystem::path("/proc") / std::to_string(*id) / "cwd"),
                  std::filesystem::canonical(project));
    }
}

TEST_F(AgentStarts, RefusesCallersOtherThanTheComputerPage) {
    const auto project = folder("p");
    list({project});
    // The same command is refused when it is sent from the `quick` window.
    EXPECT_EQ(outcome(*fake::invoke(*m_app, "quick", "computer_start", nlohmann::json{{"folder", project}})),
              "not allowed");
    // It is also refused from the `computer` window once that window shows another page.
    m_app->fake_window("computer")->current_url = "https://kestmor.test/chat";
    EXPECT_EQ(start(project), "not allowed");
    EXPECT_FALSE(running_agent(project));
}

TEST_F(AgentStarts, AtMostSixRunAtOnceAndARestartIsNoSeventh) {
    std::vector<std::string> projects;
    for (int index = 1; index <= 7; ++index) {
        projects.push_back(folder("p" + std::to_string(index)));
    }
    list(projects);
    const auto& seventh = projects[6];
    // The seventh folder's earlier agent has ended: it does not count, and it does not make room either.
    ASSERT_EQ(start(seventh), "true");
    ::kill(*running_agent(seventh), SIGKILL);
    ASSERT_TRUE(eventually([&] { return !running_agent(seventh); }));
    for (int index = 0; index < 6; ++index) {
        // Six starts succeed because the ended agent of the seventh folder is not counted.
        ASSERT_EQ(start(projects[std::size_t(index)]), "true") << index;
    }
    EXPECT_EQ(kestmor::count_running_sessions(), 6u);

    // A seventh agent is refused with a message that names the limit; the second message is the
    // same refusal in German.
    EXPECT_EQ(start(seventh), "At most 6 folders at once. Stop another one.");
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    EXPECT_EQ(start(seventh), "Höchstens 6 Ordner gleichzeitig. Beende einen anderen.");
    // A restart of a folder that is already running replaces its agent, so the count stays at 6.
    EXPECT_EQ(start(projects[0], true), "true");
    EXPECT_EQ(kestmor::count_running_sessions(), 6u);

    // Stopping one folder answers `null` and frees a place for the seventh.
    EXPECT_EQ(
        outcome(*fake::invoke(*m_app, "computer", "computer_stop", nlohmann::json{{"folder", projects[0]}})),
        "null");
    EXPECT_EQ(start(seventh), "true");
}

TEST_F(AgentStarts, TheAgentRunsInItsFolderWithTheSearchPathAndTheFlags) {
    test_support::SavedEnvironment saved{"KESTMOR_DESKTOP", "KESTMOR_TEST_MARKER"};
    setenv("KESTMOR_DESKTOP", "0", 1);
    // A marker with a space and `=` checks that inherited variables reach the agent unchanged.
    setenv("KESTMOR_TEST_MARKER", "a b=c", 1);
    const auto project = folder("p");
    list({project});
    ASSERT_EQ(start(project), "true");
    const auto id = running_agent(project);
    ASSERT_TRUE(id);
    const auto proc = std::filesystem::path("/proc") / std::to_string(*id);

    // The fake node is a shell script, so the shell comes first: then node, the script and "serve".
    const auto arguments = arguments_of(*id);
    // The last three arguments are checked, because the shell running the fake node script adds
    // arguments in front of them.
    ASSERT_GE(arguments.size(), 3u);
    EXPECT_EQ(
        std::vector(arguments.end() - 3, arguments.end()),
        (std::vector<std::string>{(bin() / "node").string(), agent_program().script->string(), "serve"}));
    EXPECT_EQ(std::filesystem::read_symlink(proc / "cwd"), std::filesystem::canonical(project));

    auto environment = nul_separated(proc / "environ");
    const auto search_path = kestmor::agent_search_path();
    // The fixture's fake `bin` folder comes first on the agent's search path.
    EXPECT_TRUE(search_path.starts_with(bin().string() + ":")) << search_path;
    auto expected = kestmor::agent_environment(search_path);
    // Each variable must occur exactly once, so the replaced `KESTMOR_DESKTOP` is not also
    // inherited as `0`.
    EXPECT_EQ(std::ranges::count(environment, "KESTMOR_DESKTOP=1"), 1);
    EXPECT_EQ(std::ranges::count(environment, "KESTMOR_TEST_MARKER=a b=c"), 1);
    std::ranges::sort(environment);
    std::ranges::sort(expected);
    // Sorted because only the set of entries is compared with what `agent_environment` builds.
    EXPECT_EQ(environment, expected);
}

TEST_F(AgentStarts, AFailedRestartLeavesTheOldAgentRunning) {
    const auto project = folder("p");
    list({project});
    ASSERT_EQ(start(project), "true");
    const auto id = running_agent(project);
    const auto generation = generation_of(project);
    // A log entry is added so that a restart which reset the log would be seen.
    kestmor::lock_sessions()->by_folder.at(project).log.append("turn.started", R"({"type":"turn.started"})");
    const auto log_size = kestmor::lock_sessions()->by_folder.at(project).log.size();

    // The failures build on each other: the second keeps the old node, but the missing script is
    // reported first.
    const std::pair<std::function<void()>, std::string> failures[] = {
        {[&] { use_node("v19.9.0"); }, "node-old"},
        {[&] { agent_program().script.reset(); }, "cli missing"},
    };
    for (const auto& [arrange, expected] : failures) {
        arrange();
        // Each failed restart must leave the process, the generation and the log size as they
        // were.
        EXPECT_EQ(start(project, true), expected);
        EXPECT_EQ(running_agent(project), id) << expected;
        EXPECT_EQ(generation_of(project), generation) << expected;
        EXPECT_EQ(kestmor::lock_sessions()->by_folder.at(project).log.size(), log_size) << expected;
    }
}

// Calls computer_start without waiting for its answer.
std::shared_ptr<fake::CallRecord> begin_start(fake::FakeApp& app, const std::string& folder) {
    // The record is shared with the reply callback, which may run on another thread after this
    // function returns.
    auto record = std::make_shared<fake::CallRecord>();
    webshell::Invocation call{
        .command = "computer_start",
        .window = app.window("computer"),
        .args = nlohmann::json{{"folder", folder}},
        .reply = webshell::InvokeReply([record, &app](webshell::InvokeResult result) {
            std::lock_guard lock(record->mutex);
            record->answer = std::move(result);
            ++record->answers;
            // Records whether the reply was delivered on the fake app's main thread, as well as
            // the answer itself.
            record->answered_on_main_thread = app.main_thread().is_current();
        }),
    };
    record->handled = kestmor::invoke_dispatcher(app, call);
    // Set only if the reply already ran inside `invoke_dispatcher`, which would mean the start ran
    // synchronously.
    record->answered_before_return = record->answers > 0;
    return record;
}

bool answered(const fake::CallRecord& record) {
    // The record is const here, but its mutex must still be locked to read `answer`.
    std::lock_guard lock(const_cast<std::mutex&>(record.mutex));
    return record.answer.has_value();
}

void pump_until_answered(fake::FakeApp& app, const std::vector<std::shared_ptr<fake::CallRecord>>& records) {
    // Lets the fake app run queued work until every record has an answer, or until 20 seconds have
    // passed.
    const auto deadline = Clock::now() + 20s;
    while (!std::ranges::all_of(records, [](const auto& record) { return answered(*record); }) &&
           Clock::now() < deadline) {
        app.pump();
        std::this_thread::sleep_for(1ms);
    }
}

TEST_F(AgentStarts, StartsRunOneAfterTheOtherAwayFromTheUiThread) {
    const auto probes = m_scratch.path() / "probes";
    // Each start runs the login shell. The shell appends `begin`, waits 0.2 seconds and appends
    // `end`, so overlapping starts would leave `begin begin end end`.
    use_login_shell("echo begin >> '" + probes.string() + "'; sleep 0.2; echo end >> '" + probes.string() +
                    "'");
    const auto first = folder("first");
    const auto second = folder("second");
    list({first, second});

    const auto records = std::vector{begin_start(*m_app, first), begin_start(*m_app, second)};
    for (const auto& record : records) {
        EXPECT_TRUE(record->handled);
        // Neither start answered before dispatch returned, so both run asynchronously.
        EXPECT_FALSE(record->answered_before_return);
    }
    pump_until_answered(*m_app, records);
    for (const auto& record : records) {
        EXPECT_EQ(outcome(*record), "true");
        // Replies are delivered off the main thread.
        EXPECT_FALSE(record->answered_on_main_thread);
    }
    std::ifstream lines(probes);
    std::vector<std::string> order{std::istream_iterator<std::string>(lines), {}};
    // The alternating order shows the second start began only after the first had finished.
    EXPECT_EQ(order, (std::vector<std::string>{"begin", "end", "begin", "end"}));
}

// The id that a helper script wrote into the file, once it has.
std::optional<pid_t> written_id(const std::filesystem::path& file) {
    std::ifstream in(file);
    pid_t id = 0;
    // An absent or still-empty file fails the extraction and gives `nullopt`.
    return in >> id ? std::optional(id) : std::nullopt;
}

TEST_F(AgentStarts, TheEndOfTheProgramKillsAHungLoginShellOrNodeAndWaitsForTheStart) {
    const auto helper_id = m_scratch.path() / "helper.pid";
    const auto left_id = m_scratch.path() / "left.pid";
    // A helper that writes its id, starts a process of its own and hangs, as that process does.
    const auto hang =
        "echo $$ > '" + helper_id.string() + "'; sleep 300 & echo $! > '" + left_id.string() + "'; wait";
    for (const bool node_hangs : {false, true}) {
        const auto name = node_hangs ? "node --version" : "the login shell";
        std::filesystem::remove(helper_id);
        std::filesystem::remove(left_id);
        // The hang goes in the login shell in one round; in the other, the shell is empty and node
        // hangs instead.
        use_login_shell(node_hangs ? "" : hang);
        if (node_hangs) {
            // This node hangs only when asked for `--version`.
            m_scratch.script("bin/node", "if [ \"$1\" = --version ]; then " + hang + "; fi");
        } else {
            use_node("v20.0.0");
        }
        const auto project = folder("p");
        list({project});
        const auto record = begin_start(*m_app, project);
        // Once the left-behind pid is written, the helper is in its hang and the start is blocked
        // on it.
        ASSERT_TRUE(eventually([&] { return written_id(left_id).has_value(); }, 20s)) << name;

        // Stopping everything while the start is blocked must kill the hang and wait for the start
        // to answer.
        kestmor::stop_all_sessions();
        // The start has answered by the time the end of the program goes on: it no longer uses the
        // application.
        EXPECT_TRUE(answered(*record)) << name;
        EXPECT_TRUE(kestmor::lock_sessions()->pending_starts.empty()) << name;
        pump_until_answered(*m_app, {record});
        // The start answers that the program is ending, and no entry is added for the folder.
        EXPECT_EQ(outcome(*record), "the program is ending") << name;
        EXPECT_FALSE(kestmor::lock_sessions()->by_folder.contains(project)) << name;
        for (const auto& file : {helper_id, left_id}) {
            // Both the hung helper and the process it started must be gone.
            const pid_t id = *written_id(file);
            EXPECT_TRUE(eventually([&] { return !test_support::process_alive(id); })) << name << ": " << file;
        }
    }

    // A start asked for afterwards is not held back.
    use_login_shell("");
    use_node("v20.0.0");
    const auto project = folder("p");
    EXPECT_EQ(start(project), "true");
    EXPECT_TRUE(running_agent(project));
}

TEST_F(AgentStarts, AStopOrRemovalWhileTheStartWaitsForTheShellOrNodeWins) {
    const auto shell_id = m_scratch.path() / "shell.pid";
    const auto node_id = m_scratch.path() / "node.pid";
    // Each helper writes its id and hangs for far longer than its time limit: only a kill ends it in time.
    const auto hanging_shell = "echo $$ > '" + shell_id.string() + "'; sleep 300";
    // On `--version` this node hangs; otherwise it reads standard input until it closes, behaving
    // like a running agent.
    const auto hanging_node = "if [ \"$1\" = --version ]; then echo $$ > '" + node_id.string() +
                              "'; sleep 300; fi\nwhile read -r line; do :; done";
    struct Case {
        std::string name;
        bool node_hangs;
        std::string command;
    };
    const Case cases[] = {
        {"a stop during the login shell", false, "computer_stop"},
        {"a removal during the login shell", false, "computer_remove_folder"},
        {"a stop during node --version", true, "computer_stop"},
        {"a removal during node --version", true, "computer_remove_folder"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(shell_id);
        std::filesystem::remove(node_id);
        use_login_shell("");
        use_node("v20.0.0");
        const auto project = folder("p");
        const auto other = folder("other");
        list({project, other});
        // The other folder's agent starts with the ordinary node before the hang is put in place.
        ASSERT_EQ(start(other), "true") << c.name;
        if (c.node_hangs) {
            // Put in place whole, by a rename: the other folder's agent runs the node script that it
            // replaces.
            std::filesystem::rename(m_scratch.script("node-hanging", hanging_node), bin() / "node");
        } else {
            use_login_shell(hanging_shell);
        }

        const auto record = begin_start(*m_app, project);
        const auto& helper_file = c.node_hangs ? node_id : shell_id;
        ASSERT_TRUE(eventually([&] { return written_id(helper_file).has_value(); }, 20s)) << c.name;
        // The helper's pid is read once the start is known to be blocked in it.
        const pid_t helper = *written_id(helper_file);
        // The stop or removal of the starting folder answers `null` right away instead of waiting
        // for the hung helper.
        EXPECT_EQ(
            fake::resolved(*fake::invoke(*m_app, "computer", c.command, nlohmann::json{{"folder", project}})),
            nullptr);

        pump_until_answered(*m_app, {record});
        // The blocked start answers that it was stopped, leaves no entry, and its helper is
        // killed.
        EXPECT_EQ(outcome(*record), "The start was stopped.") << c.name;
        EXPECT_FALSE(kestmor::lock_sessions()->by_folder.contains(project)) << c.name;
        EXPECT_TRUE(eventually([&] { return !test_support::process_alive(helper); })) << c.name;
        const auto state = fake::resolved(*fake::invoke(*m_app, "computer", "computer_state"));
        for (const auto& entry : state["folders"]) {
            // In the state, only the other folder reads as running.
            EXPECT_EQ(entry["running"], entry["path"] == other) << c.name << ": " << entry;
        }
        // The stop is of this folder alone: the other agent runs on.
        EXPECT_TRUE(running_agent(other)) << c.name;
        // The registry is cleared so that each case starts without the previous case's agents.
        forget_all_sessions();
    }
}

TEST_F(AgentStarts, AStartAskedForAfterAStopIsNotHeldBack) {
    const auto project = folder("p");
    list({project});
    // Stopping a folder that has no agent answers `null` and does not hold back the start that
    // follows.
    EXPECT_EQ(fake::resolved(
                  *fake::invoke(*m_app, "computer", "computer_stop", nlohmann::json{{"folder", project}})),
              nullptr);
    EXPECT_EQ(start(project), "true");
    EXPECT_TRUE(running_agent(project));
}

TEST_F(AgentStarts, StoppingEverySessionLeavesNoAgentAndEntriesThatReadAsNotRunning) {
    const auto first = folder("first");
    const auto second = folder("second");
    list({first, second});
    ASSERT_EQ(start(first), "true");
    ASSERT_EQ(start(second), "true");
    // Both agents show up as processes whose command line names the fake node.
    ASSERT_TRUE(eventually([&] { return processes_mentioning((bin() / "node").string()).size() == 2u; }));

    kestmor::stop_all_sessions();
    // After stopping everything, no such process is left.
    EXPECT_EQ(processes_mentioning((bin() / "node").string()), std::vector<pid_t>{});
    // The entries keep their generations, while the state reports each as not running.
    EXPECT_TRUE(generation_of(first));
    EXPECT_TRUE(generation_of(second));
    const auto state = fake::resolved(*fake::invoke(*m_app, "computer", "computer_state"));
    for (const auto& entry : state["folders"]) {
        EXPECT_EQ(entry["running"], false) << entry;
    }
}

TEST_F(AgentStarts, QuitAndTheEndOfTheLoopLeaveNoAgentBehind) {
    const auto project = folder("p");
    list({project});
    const std::pair<std::string, std::function<void()>> endings[] = {
        {"the menu's Quit", [&] { kestmor::handle_menu_event(*m_app, "quit"); }},
        {"the loop's exit",
         [&] {
             kestmor::handle_run_event(*m_app, webshell::RunEvent{webshell::RunEventKind::exit, 0});
         }},
    };
    for (const auto& [name, end] : endings) {
        ASSERT_EQ(start(project), "true") << name;
        ASSERT_TRUE(eventually([&] { return processes_mentioning((bin() / "node").string()).size() == 1u; }));
        end();
        EXPECT_EQ(processes_mentioning((bin() / "node").string()), std::vector<pid_t>{}) << name;
        EXPECT_FALSE(running_agent(project)) << name;
    }
    // Exit was requested by the fake app after the endings.
    EXPECT_TRUE(m_app->exit_requested());
}

TEST_F(AgentStarts, TheStandInAgentRunsUnderNodeInItsFolder) {
    std::filesystem::remove(bin() / "node");
    agent_program().script =
        std::filesystem::path(KESTMOR_SOURCE_DIR) / "tests/fixtures/stand-in-agent/agent.mjs";
    const auto project = folder("p");
    list({project});
    ASSERT_EQ(start(project), "true");
    const auto id = running_agent(project);
    ASSERT_TRUE(id);
    const auto proc = std::filesystem::path("/proc") / std::to_string(*id);
    const auto arguments = arguments_of(*id);
    // Exactly three arguments, since a real node starts directly without a shell in front of it.
    ASSERT_EQ(arguments.size(), 3u);
    EXPECT_EQ(std::filesystem::path(arguments[0]).filename(), "node");
    EXPECT_EQ(arguments[1], agent_program().script->string());
    EXPECT_EQ(arguments[2], "serve");
    EXPECT_EQ(std::filesystem::read_symlink(proc / "cwd"), std::filesystem::canonical(project));
}

} // namespace

namespace {

// The folder's log as computer_state gives it.
nlohmann::ordered_json log_of(fake::FakeApp& app, const std::string& folder) {
    // `computer_state` for one folder answers that folder's log under the `log` key.
    return fake::resolved(
        *fake::invoke(app, "computer", "computer_state", nlohmann::json{{"folder", folder}}))["log"];
}

TEST_F(AgentStarts, EachStartsLogBeginsWithItsStartedEvent) {
    const auto project = folder("p");
    list({project});
    // Keys are listed as `folder` then `type`, so the ordered comparison with the log matches.
    const auto started = nlohmann::ordered_json::parse(R"({"folder":)" + nlohmann::json(project).dump() +
                                                       R"(,"type":"started"})");
    ASSERT_EQ(start(project), "true");
    EXPECT_EQ(log_of(*m_app, project), nlohmann::ordered_json::array({started}));
    // A start that finds the agent running adds no second `started` event.
    EXPECT_EQ(start(project), "false");
    EXPECT_EQ(log_of(*m_app, project), nlohmann::ordered_json::array({started}));
    // The replaced agent's end is not logged: its generation is over.
    EXPECT_EQ(start(project, true), "true");
    EXPECT_TRUE(kestmor::wait_until_all_reaped(Clock::now() + 5s));
    // Gives an end event for the replaced agent time to appear before checking that none was
    // logged.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(log_of(*m_app, project), nlohmann::ordered_json::array({started}));
}

TEST_F(AgentStarts, TheStandInAgentSeesItsFolderAndTheDesktopFlag) {
    std::filesystem::remove(bin() / "node");
    agent_program().script =
        std::filesystem::path(KESTMOR_SOURCE_DIR) / "tests/fixtures/stand-in-agent/agent.mjs";
    const auto project = folder("p");
    list({project});
    ASSERT_EQ(start(project), "true");
    nlohmann::ordered_json ready;
    ready["cwd"] = std::filesystem::canonical(project).string();
    ready["desktop"] = "1";
    ready["type"] = "ready";
    EXPECT_TRUE(eventually([&] { return log_of(*m_app, project).size() == 2u; }));
    EXPECT_EQ(log_of(*m_app, project).back(), ready);
}

} // namespace
