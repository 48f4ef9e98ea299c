/*
 * Tests the computer_send command end to end: the send helper invokes it through the fake app with
 * a folder and a message, and a TestSession gives the agent's end of that folder's input. The
 * tests establish which message types pass, that the message is checked before the agent is looked
 * up, which window may call, the exact line written, the size limit, write failures, ended output
 * and the bounded backlog for an agent that does not read. Before read_all, each test closes the
 * session's input so the read reaches end of input.
 */
#include "computer/send_command.h"
#include "support/agent_sessions.h"
#include "support/invoke_call.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>
#include <system_error>

namespace {

using test_support::read_all;
using test_support::TestSession;

class ComputerSend : public testing::Test {
protected:
    // Wraps the arguments as folder and msg, expects the invoke to have recorded an answer, and
    // turns a missing one into the error text no answer so later checks fail visibly instead of
    // dereferencing nothing.
    webshell::InvokeResult send(const std::string& folder, const nlohmann::json& msg) {
        const nlohmann::json args = {{"folder", folder}, {"msg", msg}};
        const auto record = fake::invoke(*app, "computer", "computer_send", args);
        EXPECT_TRUE(record->answer.has_value());
        if (!record->answer) {
            return std::unexpected("no answer");
        }
        return *record->answer;
    }
    // Success maps to the marker (sent), so an EXPECT_EQ on error text also shows an unexpected
    // success readably.
    static std::string error_of(const webshell::InvokeResult& result) {
        return result ? "(sent)" : result.error();
    }

    std::unique_ptr<fake::FakeApp> app = fake::make_command_app();
};

TEST_F(ComputerSend, LetsThroughExactlyTheTwentyMessageTypes) {
    const TestSession session("/projects/send");
    auto agent = session.attach_input();
    const std::vector<std::string> allowed = {"login",      "retry",   "prompt", "approval", "answer",
                                              "cancel",     "mode",    "model",  "reset",    "resume",
                                              "sessions",   "command", "shell",  "set",      "vault",
                                              "vault.lock", "files",   "rewind", "commands", "noop"};
    std::string expected;
    // Each accepted message is appended to the expected stream as compact JSON and a newline, in
    // send order; the refused messages below must add nothing to it.
    for (const auto& type : allowed) {
        EXPECT_TRUE(send(session.folder(), {{"type", type}}).has_value()) << type;
        expected += nlohmann::json{{"type", type}}.dump() + "\n";
    }
    // Matching is exact and case-sensitive with no trimming, the type must be a string, and the
    // message must be an object, so arrays, bare strings, null and numbers are refused as bad
    // message.
    const std::vector<nlohmann::json> refused = {
        {{"type", "Prompt"}},
        {{"type", "NOOP"}},
        {{"type", "prompt "}},
        {{"type", "started"}},
        {{"type", 3}},
        {{"type", nullptr}},
        {{"text", "no type"}},
        nlohmann::json::array({"prompt"}),
        "prompt",
        nullptr,
        42,
    };
    for (const auto& msg : refused) {
        EXPECT_EQ(error_of(send(session.folder(), msg)), "bad message") << msg.dump();
    }
    session.with([](kestmor::Session& entry) { entry.input->close(); });
    EXPECT_EQ(read_all(agent), expected);
}

TEST_F(ComputerSend, ChecksTheMessageBeforeLookingForTheAgent) {
    // A bad message to a folder with no session still answers bad message, so the message is
    // checked before the lookup; a valid one then gets not running.
    EXPECT_EQ(error_of(send("/projects/nowhere", {{"type", "Prompt"}})), "bad message");
    EXPECT_EQ(error_of(send("/projects/nowhere", {{"type", "prompt"}})), "not running");
    const TestSession without_input("/projects/ended");
    // A session whose input was never attached counts as not running.
    EXPECT_EQ(error_of(send(without_input.folder(), {{"type", "noop"}})), "not running");
}

TEST_F(ComputerSend, OnlyTheComputerPageMaySend) {
    const TestSession session("/projects/send");
    auto agent = session.attach_input();
    // The main, quick and capture windows are refused, whatever message they send.
    for (const char* label : {"main", "quick", "capture"}) {
        const auto result =
            kestmor::computer_send(*app, *app->window(label), session.folder(), {{"type", "noop"}});
        EXPECT_EQ(error_of(result), "not allowed") << label;
    }
    // The computer window is refused too once its current address is a web page, so the check
    // depends on the shown address and not only on the window label.
    app->fake_window("computer")->current_url = "https://kestmor.test/computer.html";
    const auto result =
        kestmor::computer_send(*app, *app->window("computer"), session.folder(), {{"type", "noop"}});
    EXPECT_EQ(error_of(result), "not allowed");
}

TEST_F(ComputerSend, SendsOneLineWithItsKeysInByteOrder) {
    const TestSession session("/projects/send");
    auto agent = session.attach_input();
    const auto msg =
        nlohmann::json::parse(R"({"type":"prompt","text":"hi \u00e4\n","images":["data:x"],"Z":1})");
    EXPECT_TRUE(send(session.folder(), msg).has_value());
    session.with([](kestmor::Session& entry) { entry.input->close(); });
    // Keys come out in byte order, so the uppercase Z comes before the lowercase names; the
    // non-ASCII character is written as its raw UTF-8 bytes, the newline inside the text stays
    // escaped, and the line ends with one newline.
    EXPECT_EQ(read_all(agent),
              std::optional<std::string>(
                  "{\"Z\":1,\"images\":[\"data:x\"],\"text\":\"hi \xc3\xa4\\n\",\"type\":\"prompt\"}\n"));
}

TEST_F(ComputerSend, AcceptsFortyMillionBytesOfJsonAndNotOneMore) {
    const TestSession session("/projects/large");
    auto agent = session.attach_input();
    // {"text":"...","type":"prompt"} has 27 bytes around the text.
    const std::size_t text_bytes = 40'000'000 - 27;
    nlohmann::json exact = {{"text", std::string(text_bytes, 'a')}, {"type", "prompt"}};
    // Pins the 27-byte framing, so the text of 39,999,973 bytes makes a message of exactly
    // 40,000,000 bytes.
    ASSERT_EQ(exact.dump().size(), 40'000'000u);
    EXPECT_TRUE(send(session.folder(), exact).has_value());
    // One more byte of text makes 40,000,001 bytes, which is refused as too large and must write
    // nothing.
    exact["text"] = std::string(text_bytes + 1, 'a');
    EXPECT_EQ(error_of(send(session.folder(), exact)), "too large");

    std::string received;
    char buffer[65536];
    // The line is far larger than a pipe holds, so the test reads until its newline has arrived,
    // and only then closes the input and takes the rest.
    while (received.find('\n') == std::string::npos) {
        const ssize_t got = ::read(agent.get(), buffer, sizeof buffer);
        ASSERT_GT(got, 0);
        received.append(buffer, std::size_t(got));
    }
    session.with([](kestmor::Session& entry) { entry.input->close(); });
    const auto rest = read_all(agent);
    ASSERT_TRUE(rest.has_value());
    received += *rest;
    // One line of exactly that size, and nothing of the refused message.
    EXPECT_EQ(received.size(), 40'000'001u);
    EXPECT_EQ(received.find('\n'), 40'000'000u);
}

TEST_F(ComputerSend, AnswersTheSystemErrorOfAWriteThatFailsAtOnce) {
    const TestSession session("/projects/gone");
    // Dropping the agent's read end before sending makes the first write fail with EPIPE, and the
    // answer is that error's standard message text.
    session.attach_input().reset();
    EXPECT_EQ(error_of(send(session.folder(), {{"type", "noop"}})), std::generic_category().message(EPIPE));
}

TEST_F(ComputerSend, AnswersNotRunningOnceTheAgentsOutputHasEnded) {
    const TestSession session("/projects/ended");
    auto agent = session.attach_input();
    EXPECT_TRUE(send(session.folder(), {{"type", "noop"}}).has_value());
    // Once an empty output has been relayed for this folder, sends answer not running, while the
    // line sent before still reaches the agent.
    test_support::relay(*app, session.folder(), 7, "");
    EXPECT_EQ(error_of(send(session.folder(), {{"type", "noop"}})), "not running");
    EXPECT_EQ(read_all(agent), std::optional<std::string>("{\"type\":\"noop\"}\n"));
}

TEST_F(ComputerSend, AnAgentThatDoesNotReadHoldsUpNeitherTheCallerNorTheRegistry) {
    const TestSession deaf("/projects/deaf");
    auto deaf_agent = deaf.attach_input();
    const TestSession other("/projects/other");
    const std::string megabyte(1'000'000, 'm');
    // Ten lines of about a megabyte each are more than a pipe buffer holds, yet each send must
    // return success without waiting for the agent to read.
    for (int number = 0; number < 10; ++number) {
        ASSERT_TRUE(send(deaf.folder(), {{"type", "prompt"}, {"text", std::to_string(number) + megabyte}}));
    }
    // Another agent's events go on while the deaf one's pipe is full.
    test_support::relay(*app, other.folder(), 7, R"({"type":"echo"})");
    // The other session's log must reach two entries while the deaf session's pipe is still full.
    EXPECT_EQ(other.log().size(), 2u);

    std::string expected;
    for (int number = 0; number < 10; ++number) {
        expected +=
            nlohmann::json{{"text", std::to_string(number) + megabyte}, {"type", "prompt"}}.dump() + "\n";
    }
    std::string received;
    // Only now does anything read, and every queued line must arrive whole and in order.
    std::thread reader([&] {
        char buffer[65536];
        while (received.size() < expected.size()) {
            const ssize_t got = ::read(deaf_agent.get(), buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            received.append(buffer, std::size_t(got));
        }
    });
    reader.join();
    // EXPECT_TRUE keeps a failure from printing both multi-megabyte strings.
    EXPECT_TRUE(received == expected);
}

// What waits for an agent that does not read is bounded: a send that does not fit is refused with a text
// that the page shows, in the UI language, and the agent gets every line that was taken, whole.
TEST_F(ComputerSend, WhatWaitsForAnAgentThatDoesNotReadIsBounded) {
    const test_support::SavedEnvironment saved({"LC_ALL"});
    const TestSession deaf("/projects/deaf");
    auto deaf_agent = deaf.attach_input();
    const std::string ten_megabytes(10'000'000, 'm');
    const auto message = [&](int number) {
        return nlohmann::json{{"text", std::to_string(number) + ten_megabytes}, {"type", "prompt"}};
    };
    // The refusal text follows LC_ALL, so the locale is set before the first send.
    setenv("LC_ALL", "en_US.UTF-8", 1);
    int taken = 0;
    std::string refusal;
    // Sending stops at the first refusal; each line is 27 + 1 + 10,000,000 = 10,000,028 bytes, so
    // six make 60,000,168 and a seventh 70,000,196, past 67,108,864.
    for (int number = 0; number < 30 && refusal.empty(); ++number) {
        const auto sent = send(deaf.folder(), message(number));
        if (sent) {
            ++taken;
        } else {
            refusal = sent.error();
        }
    }
    // Six lines of 10 MB wait; a seventh would pass 64 MiB.
    EXPECT_EQ(taken, 6);
    EXPECT_EQ(refusal, "The agent is not reading its messages, so this one was not sent. Wait until it has "
                       "caught up, or restart it.");
    // With LC_ALL switched, the same refusal comes back in German, so the language is chosen at
    // each send.
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    EXPECT_EQ(error_of(send(deaf.folder(), message(99))),
              "Der Agent liest gerade keine Nachrichten, diese wurde nicht gesendet. Warte, bis er "
              "nachgekommen ist, oder starte ihn neu.");

    std::string expected;
    for (int number = 0; number < taken; ++number) {
        expected += message(number).dump() + "\n";
    }
    std::string received;
    char buffer[65536];
    // Exactly the six taken lines must arrive, with nothing of the refused messages, number 99
    // included.
    while (received.size() < expected.size()) {
        const ssize_t got = ::read(deaf_agent.get(), buffer, sizeof buffer);
        ASSERT_GT(got, 0);
        received.append(buffer, std::size_t(got));
    }
    EXPECT_TRUE(received == expected);
    // Once the agent has read, the input takes lines again.
    EXPECT_TRUE(send(deaf.folder(), {{"type", "noop"}}).has_value());
}

} // namespace
