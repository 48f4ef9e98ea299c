#pragma once

#include "computer/agent_program.h"
#include "computer/folders_file.h"
#include "computer/process_reaper.h"
#include "computer/session_registry.h"
#include "support/invoke_call.h"
#include "support/processes.h"
#include "support/scratch_folder.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>

namespace test_support {

// Stops and forgets every session of the process-wide registry and waits until the killed processes are
// gone, so that each test starts from an empty registry whatever ran before it in this process.
inline void forget_all_sessions() {
    {
        auto sessions = kestmor::lock_sessions();
        for (auto& [folder, session] : sessions->by_folder) {
            kestmor::stop_session(session);
        }
        sessions->by_folder.clear();
    }
    EXPECT_TRUE(kestmor::wait_until_all_reaped(std::chrono::steady_clock::now() + std::chrono::seconds(5)));
}

// The Computer page's world for starting agents: a scratch folder that holds the saved folder list, a home
// folder, project folders, a fake login shell that puts the scratch `bin` folder first on the search path,
// a fake `node` there and a stand-in script, and a fake app with the Computer window on its page.
class AgentFixture : public testing::Test {
protected:
    void SetUp() override {
        forget_all_sessions();
        std::filesystem::create_directories(home());
        std::filesystem::create_directories(bin());
        setenv("XDG_DATA_HOME", (m_scratch.path() / "data").c_str(), 1);
        setenv("HOME", home().c_str(), 1);
        setenv("LC_ALL", "en_US.UTF-8", 1);
        unsetenv("LANGUAGE");
        use_login_shell("");
        use_node("v20.0.0");
        m_app = fake::make_command_app();
        m_app->manage(kestmor::AgentProgram{.script = m_scratch.write("agent.js", "// stands in\n")});
    }
    void TearDown() override { forget_all_sessions(); }

    std::filesystem::path home() const { return m_scratch.path() / "home"; }
    std::filesystem::path bin() const { return m_scratch.path() / "bin"; }

    // A project folder made on disk (not listed yet).
    std::string folder(std::string_view name) const {
        const auto path = m_scratch.path() / "projects" / name;
        std::filesystem::create_directories(path);
        return path.string();
    }

    // Saves the list of project folders, newest first.
    void list(const std::vector<std::string>& folders) const { kestmor::save_folders(folders); }

    // A login shell that runs `before` and then prints the scratch `bin` folder as its PATH.
    void use_login_shell(std::string_view before) const {
        const auto shell =
            m_scratch.script("login-shell", std::string(before) + "\nprintf '%s' '" + bin().string() + "'");
        setenv("SHELL", shell.c_str(), 1);
    }

    // A fake `node` in the scratch `bin` folder that prints `version` for --version and otherwise reads its
    // input until it ends, holding its own environment and arguments as it got them (see /proc).
    void use_node(std::string_view version) const {
        m_scratch.script("bin/node", "if [ \"$1\" = --version ]; then printf '%s\\n' '" +
                                         std::string(version) +
                                         "'; exit 0; fi\nwhile read -r line; do :; done");
    }

    kestmor::AgentProgram& agent_program() const { return m_app->state<kestmor::AgentProgram>(); }

    // computer_start from the Computer page: "true", "false" or the error text.
    std::string start(const std::string& folder, std::optional<bool> restart = std::nullopt) const {
        nlohmann::json args{{"folder", folder}};
        if (restart) {
            args["restart"] = *restart;
        }
        return outcome(*fake::invoke(*m_app, "computer", "computer_start", args));
    }

    static std::string outcome(const fake::CallRecord& record) {
        EXPECT_TRUE(record.handled);
        if (!record.answer) {
            ADD_FAILURE() << "the call was not answered";
            return {};
        }
        return record.answer->has_value() ? (*record.answer)->dump() : record.answer->error();
    }

    // The process id of the folder's running agent, none when it has none.
    static std::optional<pid_t> running_agent(const std::string& folder) {
        auto sessions = kestmor::lock_sessions();
        const auto found = sessions->by_folder.find(folder);
        if (found == sessions->by_folder.end() || !kestmor::child_running(found->second)) {
            return std::nullopt;
        }
        return found->second.child->id();
    }

    static std::optional<std::uint64_t> generation_of(const std::string& folder) {
        auto sessions = kestmor::lock_sessions();
        const auto found = sessions->by_folder.find(folder);
        if (found == sessions->by_folder.end()) {
            return std::nullopt;
        }
        return found->second.generation;
    }

    ScratchFolder m_scratch{"agent-sessions"};
    SavedEnvironment m_environment{"SHELL", "HOME", "XDG_DATA_HOME", "LC_ALL", "LANGUAGE"};
    std::unique_ptr<fake::FakeApp> m_app;
};

} // namespace test_support
