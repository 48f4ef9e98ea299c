#pragma once

#include "computer/agent_input.h"
#include "computer/agent_relay.h"
#include "computer/session_registry.h"
#include "support/fake_shell.h"
#include "webshell/linux/child_process.h"
#include "webshell/linux/file_descriptor.h"
#include "webshell/linux/pipe_write.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace test_support {

struct Pipe {
    webshell::FileDescriptor read;
    webshell::FileDescriptor write;
};

inline Pipe make_pipe() {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return {};
    }
    return {webshell::FileDescriptor(ends[0]), webshell::FileDescriptor(ends[1])};
}

// Everything the pipe gives until all its writers have closed it; none when that has not happened within
// the time limit.
inline std::optional<std::string> read_all(const webshell::FileDescriptor& pipe,
                                           std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::string data;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wait{pipe.get(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&wait, 1, int(left.count())) <= 0) {
            return std::nullopt;
        }
        const ssize_t got = ::read(pipe.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            return data;
        }
        data.append(buffer, std::size_t(got));
    }
}

// One output pipe of a started agent as the program's readers take it: read until the agent has ended.
inline webshell::ChildOutput watched_output(webshell::FileDescriptor pipe,
                                            const webshell::ChildProcess& agent) {
    auto end_notice = agent.end_notice();
    EXPECT_TRUE(end_notice) << end_notice.error();
    return webshell::ChildOutput(std::move(pipe),
                                 end_notice ? *std::move(end_notice) : webshell::FileDescriptor(),
                                 kestmor::agent_output_drain_limit);
}

// Writes all of `data` and closes the pipe, from a thread of its own, as an agent would.
inline std::thread write_and_close(webshell::FileDescriptor pipe, std::string data) {
    return std::thread([pipe = std::move(pipe), data = std::move(data)]() mutable {
        std::string_view left = data;
        while (!left.empty()) {
            // A reader that stops early makes this fail with EPIPE, not end the test run with SIGPIPE.
            const auto written = webshell::write_to_pipe(pipe.get(), std::span(&left, 1));
            if (!written || *written == 0) {
                break;
            }
            left.remove_prefix(*written);
        }
        pipe.reset();
    });
}

// A folder's entry in the process-wide session registry, made for one test and removed with it.
class TestSession {
public:
    explicit TestSession(std::string folder, std::uint64_t generation = 7) : m_folder(std::move(folder)) {
        auto sessions = kestmor::lock_sessions();
        auto& session = sessions->by_folder[m_folder];
        session = kestmor::Session{};
        session.generation = generation;
    }
    ~TestSession() {
        auto sessions = kestmor::lock_sessions();
        sessions->by_folder.erase(m_folder);
    }
    TestSession(const TestSession&) = delete;
    TestSession& operator=(const TestSession&) = delete;

    const std::string& folder() const { return m_folder; }

    // Changes the entry with the registry locked.
    template <class Change>
    auto with(Change change) const {
        auto sessions = kestmor::lock_sessions();
        return change(sessions->by_folder.at(m_folder));
    }

    std::vector<std::string> log() const {
        return with([](kestmor::Session& session) { return session.log.texts(); });
    }
    std::pair<bool, bool> busy_and_waiting() const {
        return with([](kestmor::Session& session) { return std::pair(session.busy, session.waiting); });
    }

    // Gives the entry an input writing into a pipe and answers that pipe's read end.
    webshell::FileDescriptor attach_input() const {
        auto pipe = make_pipe();
        with([&](kestmor::Session& session) {
            session.input = std::make_shared<kestmor::AgentInput>(std::move(pipe.write));
        });
        return std::move(pipe.read);
    }

private:
    std::string m_folder;
};

// The hook call for one event as the Computer page receives it: an element of a batch's JSON array.
inline std::string hook_script(const std::string& event_json, const std::string& folder) {
    return "[" + event_json + "," + nlohmann::json(folder).dump() + "]";
}

// The hook calls of every batch handed to the window so far, joined as the batching joins them (without the
// brackets of each batch's array).
inline std::string evaluated_scripts(const fake::FakeWindow& window) {
    std::string joined;
    for (const auto& call : window.calls) {
        if (call.starts_with("call [") && call.ends_with("]")) {
            if (!joined.empty()) {
                joined += ',';
            }
            joined += call.substr(6, call.size() - 7);
        }
    }
    return joined;
}

inline std::size_t evaluation_count(const fake::FakeWindow& window) {
    std::size_t count = 0;
    for (const auto& call : window.calls) {
        count += call.starts_with("call ") ? 1 : 0;
    }
    return count;
}

// Serves the main-thread queue until the window has had `count` evaluations, for at most 5 s: the evaluation
// after one that carried a streamed text waits a frame on a timer.
inline void pump_until_evaluated(fake::FakeApp& app, const fake::FakeWindow& window, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (app.pump(); evaluation_count(window) < count && std::chrono::steady_clock::now() < deadline;
         app.pump()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Runs a start's two reader threads over the given standard error and output, as an agent that writes the
// one, then the other, and ends would, while the test's main thread serves the main-thread queue. The
// standard error is read to its end first, so that the exit event's part of it does not depend on how the
// threads happen to be scheduled.
inline void relay(fake::FakeApp& app, const std::string& folder, std::uint64_t generation, std::string output,
                  std::string error = {}) {
    auto out = make_pipe();
    auto err = make_pipe();
    auto tail = std::make_shared<kestmor::StderrTail>();
    auto err_writer = write_and_close(std::move(err.write), std::move(error));
    std::thread err_reader(kestmor::read_cli_stderr, tail, webshell::ChildOutput(std::move(err.read)));
    err_writer.join();
    err_reader.join();
    auto out_writer = write_and_close(std::move(out.write), std::move(output));
    app.on_worker([&] {
        kestmor::read_cli_stdout(app, folder, generation, tail, webshell::ChildOutput(std::move(out.read)));
    });
    out_writer.join();
    app.pump();
}

} // namespace test_support
