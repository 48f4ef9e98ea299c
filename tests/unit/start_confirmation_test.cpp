#include "webshell/linux/start_confirmation.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using webshell::StartOutcome;

struct Pipe {
    Pipe() {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        read_end.reset(ends[0]);
        write_end.reset(ends[1]);
    }
    webshell::FileDescriptor read_end;
    webshell::FileDescriptor write_end;
};

// The watcher tells a confirmed start, a restart that did not happen, a program that ended without a word
// and one that says nothing in time apart.
TEST(StartWatch, TellsEachOutcomeApart) {
    struct Case {
        const char* name;
        std::string written;
        bool close_writer;
        StartOutcome outcome;
    };
    const std::vector<Case> cases = {
        {"confirmed", webshell::started_message, false, StartOutcome::started},
        {"confirmed, then ended", webshell::started_message, true, StartOutcome::started},
        {"exec failed", webshell::not_restarted_message, true, StartOutcome::not_restarted},
        {"ended without a word", "", true, StartOutcome::ended},
        {"ended with something else", "garbage\n", true, StartOutcome::ended},
        {"silent", "", false, StartOutcome::timed_out},
    };
    for (const auto& c : cases) {
        Pipe pipe;
        ASSERT_EQ(::write(pipe.write_end.get(), c.written.data(), c.written.size()),
                  ssize_t(c.written.size()));
        if (c.close_writer) {
            pipe.write_end.reset();
        }
        EXPECT_EQ(webshell::await_start(pipe.read_end.get(), 50ms), c.outcome) << c.name;
    }
}

// The new program finds the pipe through the environment, which no child of it sees afterwards, confirms
// once, and then waits for the watcher to end before the previous version's folder may go.
TEST(StartWatch, TheNewProgramConfirmsThroughThePipeItWasGiven) {
    Pipe pipe;
    const int kept = ::dup(pipe.write_end.get());
    ::setenv(webshell::start_confirmation_variable, std::to_string(kept).c_str(), 1);
    auto confirmation = webshell::StartConfirmation::from_environment();
    EXPECT_EQ(std::getenv(webshell::start_confirmation_variable), nullptr);
    EXPECT_EQ(::fcntl(kept, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    pipe.write_end.reset();

    confirmation.confirm();
    confirmation.confirm();
    std::thread watcher([&] {
        EXPECT_EQ(webshell::await_start(pipe.read_end.get(), 10s), StartOutcome::started);
        pipe.read_end.reset();
    });
    // Bounded only so that a fault fails instead of hanging the suite.
    const auto waited_from = std::chrono::steady_clock::now();
    confirmation.wait_for_watcher(30s, {});
    EXPECT_LT(std::chrono::steady_clock::now() - waited_from, 30s);
    watcher.join();
    EXPECT_EQ(::fcntl(kept, F_GETFD), -1) << "the descriptor is closed once the watcher has gone";

    for (const char* value : {"2", "nine", "99999"}) {
        ::setenv(webshell::start_confirmation_variable, value, 1);
        testing::internal::CaptureStderr();
        auto none = webshell::StartConfirmation::from_environment();
        EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot be confirmed"), std::string::npos)
            << value;
        none.confirm();
        EXPECT_EQ(std::getenv(webshell::start_confirmation_variable), nullptr) << value;
    }
}

} // namespace
