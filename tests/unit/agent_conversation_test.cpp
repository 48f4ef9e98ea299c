// The relay and computer_send against the stand-in agent, a real Node.js process that keeps the agent
// program's contract.
#include "computer/find_executable.h"
#include "support/agent_sessions.h"
#include "support/invoke_call.h"
#include "support/scratch_folder.h"

#include <atomic>
#include <csignal>
#include <gtest/gtest.h>

extern char** environ;

namespace {

using test_support::TestSession;
using test_support::watched_output;

std::optional<std::filesystem::path> node_path() {
    const char* path = std::getenv("PATH");
    return kestmor::find_executable("node", path ? path : "");
}

// One running stand-in agent with its two reader threads, registered under its folder.
class StandInAgent {
public:
    StandInAgent(fake::FakeApp& app, const TestSession& session, std::uint64_t generation,
                 std::vector<std::string> extra_environment = {})
        : m_app(app), m_session(session) {
        webshell::ChildLaunch launch;
        launch.program = *node_path();
        launch.arguments = {std::string(KESTMOR_SOURCE_DIR) + "/tests/fixtures/stand-in-agent/agent.mjs",
                            "serve"};
        // The list ends at its first null entry.
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            environment.emplace_back(*entry);
        }
        for (auto& addition : extra_environment) {
            environment.push_back(std::move(addition));
        }
        launch.environment = std::move(environment);
        launch.working_directory = session.folder();
        launch.input = launch.output = launch.error = webshell::ChildStream::pipe;
        auto started = webshell::start_child(launch);
        if (!started) {
            ADD_FAILURE() << started.error();
            return;
        }
        m_id = started->process.id();
        auto output = watched_output(std::move(started->output), started->process);
        auto error = watched_output(std::move(started->error), started->process);
        session.with([&](kestmor::Session& entry) {
            entry.child = std::move(started->process);
            entry.input = std::make_shared<kestmor::AgentInput>(std::move(started->input));
            entry.generation = generation;
        });
        auto tail = std::make_shared<kestmor::StderrTail>();
        m_stderr_reader = std::thread(kestmor::read_cli_stderr, tail, std::move(error));
        m_stdout_reader = std::thread(
            [this, &app, folder = session.folder(), generation, tail, output = std::move(output)]() mutable {
                kestmor::read_cli_stdout(app, std::move(folder), generation, tail, std::move(output));
                m_stdout_reader_done = true;
            });
    }
    ~StandInAgent() {
        m_session.with([](kestmor::Session& entry) {
            if (entry.input) {
                entry.input->close();
            }
            entry.child.reset();
        });
        // The reader may be waiting for the main thread, which only this thread serves.
        while (!m_stdout_reader_done) {
            m_app.pump();
        }
        m_stdout_reader.join();
        m_stderr_reader.join();
    }

    pid_t id() const { return m_id; }

    // Serves the main thread until the folder's log holds an entry that contains `part`, or 20 s pass.
    std::string wait_for_logged(std::string_view part) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            m_app.pump();
            for (const auto& entry : m_session.log()) {
                if (entry.find(part) != std::string::npos) {
                    return entry;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "nothing logged with " << part;
        return {};
    }

private:
    fake::FakeApp& m_app;
    const TestSession& m_session;
    pid_t m_id = 0;
    std::thread m_stderr_reader;
    std::thread m_stdout_reader;
    std::atomic<bool> m_stdout_reader_done = false;
};

class AgentConversation : public testing::Test {
protected:
    void SetUp() override {
        if (!node_path()) {
            GTEST_SKIP() << "no node on PATH";
        }
    }

    webshell::InvokeResult send(const std::string& folder, const std::string& text) {
        const nlohmann::json args = {{"folder", folder}, {"msg", {{"type", "prompt"}, {"text", text}}}};
        const auto record = fake::invoke(*app, "computer", "computer_send", args);
        if (!record->answer) {
            return std::unexpected("no answer");
        }
        return *record->answer;
    }

    // Serves the main thread until the Computer page has been given a script that contains `part`, or 20 s
    // pass.
    bool page_gets(std::string_view part) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            app->pump();
            if (test_support::evaluated_scripts(*app->fake_window("computer")).find(part) !=
                std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    std::unique_ptr<fake::FakeApp> app = fake::make_command_app();
    test_support::ScratchFolder root{"agent-conversation"};
};

TEST_F(AgentConversation, MessagesGoInAndEventsComeBackUntilTheAgentExits) {
    std::filesystem::create_directories(root.path() / "proj");
    const TestSession session((root.path() / "proj").string());
    StandInAgent agent(*app, session, 41);
    EXPECT_NE(agent.wait_for_logged(R"("type":"ready")").find(R"("desktop":null)"), std::string::npos);

    ASSERT_TRUE(send(session.folder(), "/echo hello").has_value());
    EXPECT_EQ(agent.wait_for_logged(R"("type":"echo")"), R"({"text":"hello","type":"echo"})");

    ASSERT_TRUE(send(session.folder(), "/deltas 3").has_value());
    EXPECT_EQ(agent.wait_for_logged("turn.completed"), R"({"last":"3 parts","type":"turn.completed"})");
    for (const auto& entry : session.log()) {
        EXPECT_EQ(entry.find("delta"), std::string::npos) << entry;
    }
    // After a delta the page's next evaluation waits a frame: the last delta may reach it after the turn's
    // end was logged.
    EXPECT_TRUE(page_gets(R"({"text":"part 3 ","type":"delta"})"));
    EXPECT_EQ(session.busy_and_waiting(), std::pair(false, false));

    ASSERT_TRUE(send(session.folder(), "/ask Which one?").has_value());
    agent.wait_for_logged(R"("type":"ask")");
    EXPECT_EQ(session.busy_and_waiting(), std::pair(false, true));
    // The reader notifies after it has logged an event: once a later event is logged, it is done with it.
    ASSERT_TRUE(send(session.folder(), "/echo after").has_value());
    agent.wait_for_logged("after");
    const auto& shown = app->fake_notifier()->shown;
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "Kestmor \xc2\xb7 proj");
    EXPECT_EQ(shown[0].body, "3 parts");
    EXPECT_EQ(shown[1].body, "Which one?");

    ASSERT_TRUE(send(session.folder(), "/stderr something went wrong").has_value());
    ASSERT_TRUE(send(session.folder(), "/exit 3").has_value());
    EXPECT_EQ(agent.wait_for_logged(R"("type":"exit")"),
              R"({"code":3,"stderr":"something went wrong\n","type":"exit"})");
    EXPECT_EQ(session.busy_and_waiting(), std::pair(false, false));
    EXPECT_EQ(send(session.folder(), "/echo late"), webshell::InvokeResult(std::unexpected("not running")));
}

TEST_F(AgentConversation, AnAgentThatNeverReadsHoldsUpNobodyAndItsKillEndsItsRelay) {
    std::filesystem::create_directories(root.path() / "deaf");
    std::filesystem::create_directories(root.path() / "other");
    const TestSession deaf_session((root.path() / "deaf").string());
    const TestSession other_session((root.path() / "other").string());
    StandInAgent deaf(*app, deaf_session, 51, {"KESTMOR_STANDIN_AGENT_DEAF=1"});
    StandInAgent other(*app, other_session, 52);
    deaf.wait_for_logged(R"("type":"ready")");
    other.wait_for_logged(R"("type":"ready")");

    const std::string megabyte(1'000'000, 'm');
    for (int number = 0; number < 10; ++number) {
        ASSERT_TRUE(send(deaf_session.folder(), std::to_string(number) + megabyte).has_value());
    }
    ASSERT_TRUE(send(other_session.folder(), "/echo still here").has_value());
    EXPECT_EQ(other.wait_for_logged(R"("type":"echo")"), R"({"text":"still here","type":"echo"})");

    ::kill(deaf.id(), SIGKILL);
    EXPECT_EQ(deaf.wait_for_logged(R"("type":"exit")"), R"({"code":null,"stderr":"","type":"exit"})");
    EXPECT_EQ(send(deaf_session.folder(), "/echo late"),
              webshell::InvokeResult(std::unexpected("not running")));
}

} // namespace
