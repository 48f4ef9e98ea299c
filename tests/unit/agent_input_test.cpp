#include "computer/agent_input.h"
#include "support/agent_sessions.h"

#include <gtest/gtest.h>
#include <system_error>

namespace {

using test_support::make_pipe;
using test_support::read_all;

std::string numbered_line(int number, std::size_t size) {
    std::string line = std::to_string(number) + ":";
    line.resize(size, char('a' + number % 26));
    return line;
}

TEST(AgentInput, SendsReturnAtOnceWhileTheAgentDoesNotReadAndArriveWholeAndInOrderOnceItReads) {
    auto pipe = make_pipe();
    kestmor::AgentInput input(std::move(pipe.write));
    std::string expected;
    // Ten lines of 1 MB are far more than a pipe holds: a blocking write would never come back here.
    for (int number = 0; number < 10; ++number) {
        auto line = numbered_line(number, 1'000'000);
        expected += line + "\n";
        ASSERT_TRUE(input.send(std::move(line)).has_value());
    }
    // Short lines queued behind the long ones keep their place.
    for (int number = 10; number < 20; ++number) {
        auto line = numbered_line(number, 10);
        expected += line + "\n";
        ASSERT_TRUE(input.send(std::move(line)).has_value());
    }
    // The agent starts reading only now, and reads until it has had as much as was sent.
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char buffer[65536];
    while (received.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
        pollfd wait{pipe.read.get(), POLLIN, 0};
        if (::poll(&wait, 1, 100) == 1) {
            const ssize_t got = ::read(pipe.read.get(), buffer, sizeof buffer);
            ASSERT_GT(got, 0);
            received.append(buffer, std::size_t(got));
        }
    }
    input.close();
    // Nothing more follows, and the input's end reaches the agent.
    const auto rest = read_all(pipe.read, std::chrono::seconds(5));
    ASSERT_TRUE(rest.has_value());
    received += *rest;
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
}

TEST(AgentInput, ABrokenPipeIsAnErrorTextAndTheProgramLivesOn) {
    auto pipe = make_pipe();
    kestmor::AgentInput input(std::move(pipe.write));
    pipe.read.reset();
    // Without care, this write would end the test run with SIGPIPE.
    const auto sent = input.send(R"({"type":"noop"})");
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error(), std::generic_category().message(EPIPE));
    // The input counts as closed from then on.
    const auto again = input.send(R"({"type":"noop"})");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), kestmor::closed_input_error);
}

TEST(AgentInput, AQueuedPartThatFailsIsReportedOnceAndClosesTheInput) {
    auto pipe = make_pipe();
    kestmor::AgentInput input(std::move(pipe.write));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(input.send(std::string(1'000'000, 'x')).has_value());
    pipe.read.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::expected<void, std::string> sent;
    while ((sent = input.send("{}")).has_value() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error(), kestmor::closed_input_error);
    EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(), '\n'), 1) << diagnostics;
    EXPECT_NE(diagnostics.find(std::generic_category().message(EPIPE)), std::string::npos) << diagnostics;
}

TEST(AgentInput, CloseReturnsAtOnceAndTheAgentSeesItsInputEnd) {
    auto pipe = make_pipe();
    kestmor::AgentInput input(std::move(pipe.write));
    ASSERT_TRUE(input.send(std::string(5'000'000, 'x')).has_value());
    ASSERT_TRUE(input.send("queued behind").has_value());
    // The writer now waits for room in the full pipe; close must neither wait for it nor for the agent.
    input.close();
    const auto received = read_all(pipe.read, std::chrono::seconds(5));
    // The end of input came, and what was still queued was dropped.
    ASSERT_TRUE(received.has_value());
    EXPECT_LT(received->size(), 5'000'001u);
    EXPECT_EQ(received->find("queued behind"), std::string::npos);
    const auto after = input.send("late");
    ASSERT_FALSE(after.has_value());
    EXPECT_EQ(after.error(), kestmor::closed_input_error);
}

TEST(AgentInput, AnInputWithoutAWriterClosesAtOnce) {
    auto pipe = make_pipe();
    {
        kestmor::AgentInput input(std::move(pipe.write));
        ASSERT_TRUE(input.send(R"({"type":"noop"})").has_value());
    }
    EXPECT_EQ(read_all(pipe.read, std::chrono::seconds(5)),
              std::optional<std::string>("{\"type\":\"noop\"}\n"));
}

} // namespace
