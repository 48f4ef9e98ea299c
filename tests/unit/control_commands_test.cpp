/*
 * Exercises the four commands the Computer window sends (state, stop, remove folder and open)
 * through a fake app built by AgentFixture, and checks the reply, the shared session table, the
 * saved folder list and the URLs handed to the fake opener. Each test lists folders, starts real
 * agents with start(), then shapes a session's log and flags through set_session before calling a
 * command. The session table is reached through kestmor::lock_sessions(), so the tests see the
 * same state the commands change. The last test sends every command from the other windows and
 * from a Computer window showing a foreign page, and expects a null reply and no change at all.
 */
#include "support/agent_fixture.h"

#include <csignal>
#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using test_support::eventually;

class ControlCommands : public test_support::AgentFixture {
protected:
    // Sends the command as if it came from the named window and returns the resolved reply. The
    // window name matters, because only the Computer window on the app's own page is answered.
    ordered_json call(std::string_view window, std::string command, json args = json::object()) const {
        return fake::resolved(*fake::invoke(*m_app, window, std::move(command), std::move(args)));
    }
    // Every state request goes out from the "computer" window, the only one the commands accept.
    ordered_json state(json args = json::object()) const {
        return call("computer", "computer_state", std::move(args));
    }
    // Lists every URL given to the fake opener so far, in order. The open tests compare only the
    // part added by the latest call.
    std::vector<std::string> opened() const { return m_app->fake_opener()->calls(); }

    // Puts events into the folder's log the way the relay stores them, and sets its flags.
    static void set_session(const std::string& folder, std::vector<std::string> log, bool busy,
                            bool waiting) {
        // The lock guard lives until the function returns, so the log and both flags change under
        // one hold of the lock. at() expects the folder to have a session already, so call this
        // only after start().
        auto sessions = kestmor::lock_sessions();
        auto& session = sessions->by_folder.at(folder);
        // The log is emptied first, so the given events replace the stored ones rather than adding
        // to them.
        session.log.clear();
        for (auto& text : log) {
            session.log.append("", std::move(text));
        }
        session.busy = busy;
        session.waiting = waiting;
    }
};

// Reads the member names in stored order, which ordered_json keeps as insertion order, so the
// tests can check the order of members in a reply.
std::vector<std::string> keys_of(const ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) {
        keys.push_back(key);
    }
    return keys;
}

// Builds the entry the state reply is expected to give for one folder, with its members in the
// order the reply uses.
ordered_json folder_state(const std::string& path, bool running, bool busy, bool waiting) {
    ordered_json entry;
    entry["path"] = path;
    entry["running"] = running;
    entry["busy"] = busy;
    entry["waiting"] = waiting;
    return entry;
}

// Every entry in the list is reported in list order, a duplicate as often as it appears, and only
// a live agent shows its flags.
TEST_F(ControlCommands, StateListsTheSavedFoldersWithTheirAgentsInListOrder) {
    const auto running = folder("running");
    const auto ended = folder("ended");
    const auto idle = folder("idle");
    // Entered twice in the file: reported twice, alike.
    list({running, ended, idle, running});
    ASSERT_EQ(start(running), "true");
    ASSERT_EQ(start(ended), "true");
    // Both sessions get busy and waiting set to true, so the ended folder's false flags show that
    // they are ignored once its agent is gone.
    set_session(running, {}, true, true);
    set_session(ended, {}, true, true);
    ::kill(*running_agent(ended), SIGKILL);
    ASSERT_TRUE(eventually([&] { return !running_agent(ended); }));

    const auto result = state();
    // The reply has exactly these four members and in this order.
    EXPECT_EQ(keys_of(result), (std::vector<std::string>{"german", "platform", "folders", "log"}));
    EXPECT_EQ(result["german"], false);
    EXPECT_EQ(result["platform"], "macos");
    const auto expected = ordered_json::array({folder_state(running, true, true, true),
                                               // The flags of an agent that has ended count for nothing.
                                               folder_state(ended, false, false, false),
                                               folder_state(idle, false, false, false),
                                               folder_state(running, true, true, true)});
    EXPECT_EQ(result["folders"], expected);
    EXPECT_EQ(keys_of(result["folders"][0]),
              (std::vector<std::string>{"path", "running", "busy", "waiting"}));
    // With no folder asked for, the log is an empty array and not missing or null.
    EXPECT_EQ(result["log"], ordered_json::array());
    EXPECT_EQ(result.dump().find(' '), std::string::npos);

    // The german flag is read again on each call: after LC_ALL names a German locale, a second
    // state request reports true.
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    EXPECT_EQ(state()["german"], true);
}

TEST_F(ControlCommands, StateCopiesTheLogOfTheFolderAskedForInItsStoredOrder) {
    const auto project = folder("p");
    const auto unlisted = folder("unlisted");
    list({project});
    ASSERT_EQ(start(project), "true");
    const std::vector<std::string> log = {R"({"folder":"/p","type":"started"})",
                                          R"({"a":[1,{"y":2,"z":3}],"quiet":true,"type":"ask"})",
                                          R"({"code":3,"stderr":"","type":"exit"})"};
    set_session(project, log, false, false);

    // The folder is passed as its exact path, so its stored log comes back.
    const auto result = state({{"folder", project}});
    ASSERT_EQ(result["log"].size(), 3u);
    for (std::size_t index = 0; index < log.size(); ++index) {
        // Members keep the order in which they were stored, in nested objects too.
        EXPECT_EQ(result["log"][index].dump(), log[index]);
    }
    // A null folder, a missing folder, a folder that never had a session and the same path with a
    // trailing slash all give an empty log, so paths are matched exactly as given.
    EXPECT_EQ(state({{"folder", nullptr}})["log"], ordered_json::array());
    EXPECT_EQ(state()["log"], ordered_json::array());
    EXPECT_EQ(state({{"folder", folder("never")}})["log"], ordered_json::array());
    EXPECT_EQ(state({{"folder", project + "/"}})["log"], ordered_json::array());

    // A session of a folder that is no longer listed still gives its log.
    kestmor::lock_sessions()->by_folder[unlisted].log.append("x", R"({"type":"x"})");
    EXPECT_EQ(state({{"folder", unlisted}})["log"], ordered_json::parse(R"([{"type":"x"}])"));
}

// Stopping one folder ends its agent and drops its session, and another folder's agent keeps
// running.
TEST_F(ControlCommands, StopKillsTheAgentAndForgetsItsSession) {
    const auto project = folder("p");
    const auto other = folder("other");
    list({project, other});
    ASSERT_EQ(start(project), "true");
    ASSERT_EQ(start(other), "true");
    const auto id = *running_agent(project);
    // busy is set to true before stopping, so the all-false entry afterwards shows that nothing of
    // the old session survives.
    set_session(project, {R"({"type":"started"})"}, true, false);

    EXPECT_EQ(call("computer", "computer_stop", {{"folder", project}}), nullptr);
    EXPECT_FALSE(kestmor::lock_sessions()->by_folder.contains(project));
    // Waits up to five seconds for every child to be reaped before checking that the process id no
    // longer exists.
    EXPECT_TRUE(kestmor::wait_until_all_reaped(std::chrono::steady_clock::now() + std::chrono::seconds(5)));
    EXPECT_FALSE(test_support::process_exists(id));
    const auto after = state({{"folder", project}});
    EXPECT_EQ(after["folders"][0], folder_state(project, false, false, false));
    EXPECT_EQ(after["log"], ordered_json::array());
    // The other folder's agent keeps running.
    EXPECT_TRUE(running_agent(other));

    // No session: nothing to do, and the answer is the same.
    EXPECT_EQ(call("computer", "computer_stop", {{"folder", project}}), nullptr);
    // A path that never had a session also answers null.
    EXPECT_EQ(call("computer", "computer_stop", {{"folder", "/never/started"}}), nullptr);
}

// Removing a folder rewrites the saved list without it, drops its session and ends its agent.
TEST_F(ControlCommands, RemovingAFolderTakesItOffTheListAndStopsItsAgent) {
    const auto project = folder("p");
    const auto kept = folder("kept");
    list({project, kept});
    ASSERT_EQ(start(project), "true");
    const auto id = *running_agent(project);

    EXPECT_EQ(call("computer", "computer_remove_folder", {{"folder", project}}), nullptr);
    // load_folders() reads the list back from the file, so this checks what was written and not
    // only memory.
    EXPECT_EQ(kestmor::load_folders(), std::vector<std::string>{kept});
    EXPECT_FALSE(kestmor::lock_sessions()->by_folder.contains(project));
    EXPECT_TRUE(kestmor::wait_until_all_reaped(std::chrono::steady_clock::now() + std::chrono::seconds(5)));
    EXPECT_FALSE(test_support::process_exists(id));

    // A folder that is not listed: the file is written all the same, and its session stopped.
    const auto unlisted = folder("unlisted");
    kestmor::lock_sessions()->by_folder[unlisted].log.append("x", R"({"type":"x"})");
    // The folders file is deleted first, so its presence afterwards proves the remove command
    // wrote it even though the folder was not in the list.
    std::filesystem::remove(*kestmor::folders_file_path());
    EXPECT_EQ(call("computer", "computer_remove_folder", {{"folder", unlisted}}), nullptr);
    EXPECT_TRUE(std::filesystem::exists(*kestmor::folders_file_path()));
    EXPECT_FALSE(kestmor::lock_sessions()->by_folder.contains(unlisted));
}

// Only the exact names keys, billing and node open a page. A different case, an unknown name or an
// empty name opens nothing.
TEST_F(ControlCommands, OpenShowsOnlyTheThreeFixedPages) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"keys", {"url https://kestmor.test/developers"}},
        {"billing", {"url https://kestmor.test/billing"}},
        {"node", {"url https://nodejs.org/en/download"}},
        {"Keys", {}},
        {"download", {}},
        {"", {}},
    };
    for (const auto& [what, expected] : cases) {
        // Only the calls added after this point are compared, so earlier cases in the loop don't
        // disturb the later ones.
        const auto before = opened().size();
        EXPECT_EQ(call("computer", "computer_open", {{"what", what}}), nullptr) << what;
        const auto after = opened();
        // The opener records each call as "url " followed by the address.
        EXPECT_EQ(std::vector(after.begin() + std::ptrdiff_t(before), after.end()), expected) << what;
    }
}

// When the opener fails, the command still answers null and writes a line naming the URL to
// stderr.
TEST_F(ControlCommands, AFailedOpenIsReportedAndOtherwiseIgnored) {
    m_app->fake_opener()->set_failing(true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(call("computer", "computer_open", {{"what", "billing"}}), nullptr);
    const auto printed = testing::internal::GetCapturedStderr();
    // Only the middle of the line is matched, so the text before it and the failure reason after
    // it are free.
    EXPECT_NE(printed.find(": cannot open https://kestmor.test/billing: "), std::string::npos) << printed;
}

TEST_F(ControlCommands, RefusedCallersGetNullAndChangeNothing) {
    const auto project = folder("p");
    list({project});
    ASSERT_EQ(start(project), "true");
    // Kept as an optional, so the check after each round compares both the presence of the agent
    // and its process id.
    const auto id = running_agent(project);
    const auto file_before = kestmor::load_folders();

    const std::pair<std::string, json> calls[] = {
        {"computer_state", json::object()},
        {"computer_stop", {{"folder", project}}},
        {"computer_remove_folder", {{"folder", project}}},
        {"computer_open", {{"what", "keys"}}},
    };
    // Sends all four commands from one window, expects null for each, and then checks that the
    // agent, the folders file and the opener are all untouched.
    const auto check_refused = [&](std::string_view window) {
        for (const auto& [command, args] : calls) {
            EXPECT_EQ(call(window, command, args), nullptr) << window << " " << command;
        }
        EXPECT_EQ(running_agent(project), id) << window;
        EXPECT_EQ(kestmor::load_folders(), file_before) << window;
        EXPECT_TRUE(opened().empty()) << window;
    };
    // None of the other windows may use these commands.
    for (const char* window : {"main", "quick", "capture"}) {
        check_refused(window);
    }
    // The Computer window showing a page that is not the app's own.
    m_app->fake_window("computer")->current_url = "https://kestmor.test/chat";
    check_refused("computer");
}

} // namespace
