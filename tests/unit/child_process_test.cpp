/*
 * Checks how Linux child processes are started, fed and ended. Each test builds a ChildLaunch and
 * starts it through `start`. It then reads the piped streams to their end and checks the exit, the
 * process group, or what the child sees of its own descriptors, session and signals. The helpers
 * turn a failed start into an abort, wrap a command line as `/bin/sh -c`, and parse `/proc`
 * listings. The last test wraps the output pipe and the process's end notice in a ChildOutput,
 * whose reading must stop once the child has ended even while a process it left behind keeps the
 * pipe open.
 */
#include "support/processes.h"
#include "support/scratch_folder.h"
#include "webshell/linux/child_output.h"
#include "webshell/linux/child_process.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using webshell::ChildLaunch;
using webshell::ChildStream;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A failed start is recorded and the test aborts at once. Every caller goes on to use the child,
// so there would be nothing to return.
webshell::StartedChild start(ChildLaunch launch) {
    auto child = webshell::start_child(launch);
    if (!child) {
        ADD_FAILURE() << child.error();
        std::abort();
    }
    return std::move(*child);
}

ChildLaunch shell_command(std::string command) {
    return ChildLaunch{.program = "/bin/sh", .arguments = {"-c", std::move(command)}};
}

// A read that ends in an error fails the test, but the string is still returned as it stands, so a
// caller can show what came before the error.
std::string read_all(const webshell::FileDescriptor& pipe) {
    std::string contents;
    EXPECT_TRUE(webshell::read_to_end(pipe, contents).has_value());
    return contents;
}

std::string output_of(webshell::StartedChild& child) {
    return read_all(child.output);
}

// The child's descriptors and where they lead, as `ls -ln /proc/self/fd` shows them, without the one that ls
// holds on the listed folder itself.
std::map<int, std::string> descriptors_listed(const std::string& listing) {
    std::map<int, std::string> descriptors;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        const auto arrow = line.find(" -> ");
        // The `total` header of ls, and any other line without a link arrow, names no descriptor.
        if (arrow == std::string::npos) {
            continue;
        }
        // The number is the last word before the arrow. For "lr-x 1 0 0 64 0 -> /dev/null", rfind
        // from `arrow - 1` finds the space before "0", so the substring up to the arrow is "0".
        const auto number_start = line.rfind(' ', arrow - 1) + 1;
        const auto target = line.substr(arrow + 4);
        if (!target.ends_with("/fd")) {
            descriptors[std::stoi(line.substr(number_start, arrow - number_start))] = target;
        }
    }
    return descriptors;
}

TEST(ChildProcess, PassesOnOnlyItsStandardStreams) {
    const test_support::ScratchFolder folder("child-descriptors");
    // A descriptor opened without close-on-exec, as a library might, must not reach the child either.
    const webshell::FileDescriptor leaky(::open(folder.write("leaky", "").c_str(), O_RDONLY));
    ASSERT_TRUE(leaky.is_open());
    auto child = start(ChildLaunch{.program = "/bin/ls",
                                   .arguments = {"-ln", "/proc/self/fd/"},
                                   .output = ChildStream::pipe,
                                   .error = ChildStream::null_device});
    // Input is left at its default and error goes to the null device, so exactly three entries may
    // appear. Entries 0 and 2 lead to /dev/null and entry 1 is the pipe read here; the leaky
    // descriptor would make a fourth.
    const auto descriptors = descriptors_listed(output_of(child));
    ASSERT_EQ(descriptors.size(), 3u) << testing::PrintToString(descriptors);
    EXPECT_EQ(descriptors.at(0), "/dev/null");
    EXPECT_TRUE(descriptors.at(1).starts_with("pipe:")) << descriptors.at(1);
    EXPECT_EQ(descriptors.at(2), "/dev/null");
    // ls exiting with code 0 shows the listing it printed is complete.
    EXPECT_EQ(child.process.wait(), (webshell::ChildExit{.code = 0}));
}

// Whether a signal set of /proc/<pid>/status, a hexadecimal mask with bit n - 1 for signal n, holds `signal`.
bool in_signal_set(const std::string& status, const std::string& name, int signal) {
    // The mask begins two characters after the name, past the colon and tab, and up to 16
    // hexadecimal digits of it are read.
    const auto start = status.find(name + ":\t");
    EXPECT_NE(start, std::string::npos) << name;
    const auto mask = std::stoull(status.substr(start + name.size() + 2, 16), nullptr, 16);
    // For SIGUSR2, signal 12 on Linux, this tests bit 11, worth 0x800 in the mask.
    return (mask >> (signal - 1)) & 1;
}

TEST(ChildProcess, StartsInItsOwnSessionWithDefaultSignals) {
    // Blocked and ignored signals are inherited through exec unless the start resets them.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    sigset_t before;
    // The old mask is kept in `before` so that it, and the SIGUSR1 handler, can be put back right
    // after the start. Later tests then see the usual state again.
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    const auto old_handler = std::signal(SIGUSR1, SIG_IGN);
    // The child is started while SIGUSR2 is blocked and SIGUSR1 ignored, so what it reports shows
    // whether the start reset them.
    auto child = start(ChildLaunch{.program = "/bin/cat",
                                   .arguments = {"/proc/self/stat", "/proc/self/status"},
                                   .output = ChildStream::pipe});
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    std::signal(SIGUSR1, old_handler);

    const auto output = output_of(child);
    // The session is the sixth field of the stat line, counted after the parenthesised command name.
    std::istringstream stat(output.substr(output.find(')') + 2));
    std::string state, parent, group, session;
    stat >> state >> parent >> group >> session;
    // A child that leads its own session has a session id equal to its own process id.
    EXPECT_EQ(session, std::to_string(child.process.id()));
    EXPECT_FALSE(in_signal_set(output, "SigBlk", SIGUSR2)) << output;
    EXPECT_FALSE(in_signal_set(output, "SigIgn", SIGUSR1)) << output;
}

TEST(ChildProcess, GetsItsEnvironmentAndWorkingDirectory) {
    const test_support::ScratchFolder folder("child-environment");
    // `${HOME-unset}` prints "unset" only when HOME is not set at all. That shows the given
    // environment replaces the parent's instead of adding to it.
    auto launch = shell_command(R"(pwd; printf '%s|%s' "$ONLY" "${HOME-unset}")");
    launch.environment = std::vector<std::string>{"ONLY=here"};
    launch.working_directory = folder.path();
    launch.output = ChildStream::pipe;
    auto child = start(launch);
    // The expected folder is made canonical because the directory the shell prints may differ from
    // the scratch path by symbolic links.
    EXPECT_EQ(output_of(child), std::filesystem::canonical(folder.path()).string() + "\nhere|unset");
}

TEST(ChildProcess, TalksThroughThreePipesAndReportsItsExit) {
    auto launch = shell_command("cat; echo problem >&2; exit 3");
    launch.input = launch.output = launch.error = ChildStream::pipe;
    auto child = start(launch);
    ASSERT_EQ(::write(child.input.get(), "hello\n", 6), 6);
    // Closing our end of the input gives cat its end of file. Without this, cat would wait forever
    // and the output pipe would never end.
    child.input.reset();
    // Reading all of the output before the error stream is fine here only because the few error
    // bytes fit in the pipe while the child runs.
    EXPECT_EQ(output_of(child), "hello\n");
    EXPECT_EQ(read_all(child.error), "problem\n");
    // After the first wait, `exit` and `try_wait` report the same stored result, so the end can be
    // asked for again without waiting.
    EXPECT_EQ(child.process.wait(), (webshell::ChildExit{.code = 3}));
    EXPECT_EQ(child.process.exit(), (webshell::ChildExit{.code = 3}));
    EXPECT_EQ(child.process.try_wait(), (webshell::ChildExit{.code = 3}));
}

TEST(ChildProcess, ReadsMoreThanAPipeHolds) {
    // One million bytes is far more than a pipe buffer holds. The reading must go on while the
    // child writes, or the child would block and never end.
    auto launch = ChildLaunch{.program = "/usr/bin/head", .arguments = {"-c", "1000000", "/dev/zero"}};
    launch.output = ChildStream::pipe;
    auto child = start(launch);
    EXPECT_EQ(output_of(child).size(), 1000000u);
}

TEST(ChildProcess, FailsToStartWhatCannotRun) {
    const test_support::ScratchFolder folder("child-failures");
    const auto not_executable = folder.write("plain", "#!/bin/sh\n");
    // A missing program, a script without the execute permission, a folder, and a valid program
    // with a missing working directory must each come back as an error from start_child.
    const ChildLaunch launches[] = {
        {.program = folder.path() / "missing"},
        {.program = not_executable},
        {.program = folder.path()},
        {.program = "/bin/true", .working_directory = folder.path() / "missing"},
    };
    for (const auto& launch : launches) {
        const auto child = webshell::start_child(launch);
        EXPECT_FALSE(child.has_value()) << launch.program;
    }
}

TEST(ChildProcess, DeadlinesPassWhileTheChildHangs) {
    // `exec` turns the shell into sleep itself, so the child hangs with the pipe open after
    // writing "early".
    auto launch = shell_command("echo early; exec /bin/sleep 30");
    launch.output = ChildStream::pipe;
    auto child = start(launch);
    const auto started = Clock::now();
    std::string output;
    EXPECT_EQ(webshell::read_to_end(child.output, output, Clock::now() + 500ms),
              std::unexpected(webshell::ReadStop::deadline_passed));
    // What came before the deadline is kept.
    EXPECT_EQ(output, "early\n");
    // The read waits up to 500 ms and this wait up to 200 ms, so at least 700 ms must pass. The 10
    // s bound catches a call that waited for the sleep itself.
    EXPECT_EQ(child.process.wait_until(Clock::now() + 200ms), std::nullopt);
    EXPECT_EQ(child.process.try_wait(), std::nullopt);
    EXPECT_GE(Clock::now() - started, 700ms);
    EXPECT_LT(Clock::now() - started, 10s);

    child.process.kill();
    // A child ended by a signal has no exit code, only the signal number.
    EXPECT_EQ(child.process.wait(), (webshell::ChildExit{.code = std::nullopt, .signal = SIGKILL}));
}

bool is_gone(pid_t id) {
    // Neither running nor a zombie: the process is no child of ours any more.
    return ::waitpid(id, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

TEST(ChildProcess, IsKilledAndReapedWithItsOwner) {
    pid_t first = 0;
    pid_t second = 0;
    {
        auto child = start(ChildLaunch{.program = "/bin/sleep", .arguments = {"30"}});
        first = child.process.id();
        // Assigning the second child destroys the first, which must kill and reap it at once, as
        // the check right after shows.
        child = start(ChildLaunch{.program = "/bin/sleep", .arguments = {"30"}});
        second = child.process.id();
        EXPECT_TRUE(is_gone(first));
        EXPECT_FALSE(is_gone(second));
    }
    // Leaving the scope does the same for the second child.
    EXPECT_TRUE(is_gone(second));
}

TEST(ChildProcess, AKillTakesItsWholeGroupAlsoAfterTheChildHasEnded) {
    // The child prints the id of a process that it leaves in the background, in its own group.
    const std::pair<std::string, std::string> cases[] = {
        {"running", "sleep 300 >/dev/null 2>&1 & echo $!; exec sleep 301 >/dev/null"},
        {"ended", "sleep 300 >/dev/null 2>&1 & echo $!"},
    };
    for (const auto& [name, script] : cases) {
        auto launch = shell_command(script);
        launch.output = ChildStream::pipe;
        auto child = start(launch);
        const pid_t left_behind = std::stoi(output_of(child));
        if (name == "ended") {
            // Here the child is already reaped before the kill, which must still reach the group
            // it led.
            EXPECT_EQ(child.process.wait(), (webshell::ChildExit{.code = 0}));
        }
        EXPECT_TRUE(test_support::process_alive(left_behind)) << name;
        child.process.kill();
        // The left-behind process may take a moment to die after the signal, so the check is
        // repeated through eventually instead of made once.
        EXPECT_TRUE(test_support::eventually([&] { return !test_support::process_alive(left_behind); }))
            << name;
        // The child's own end is known, and its owner reaps it.
        EXPECT_TRUE(child.process.wait()) << name;
    }
}

TEST(ChildOutput, EndsWithTheChildAlsoWhenWhatItStartedHoldsThePipe) {
    // `text` is empty when the child writes an amount that has no bound; `end` is how the reading
    // is expected to stop.
    struct Case {
        std::string script;
        std::optional<std::string> text;
        webshell::OutputEnd end;
    };
    const Case cases[] = {
        {"echo out; exit 3", "out\n", webshell::OutputEnd::end_of_file},
        // What the child wrote before its end is all read, though the pipe stays open.
        {"sleep 300 & head -c 100000 /dev/zero | tr '\\0' x; echo", std::string(100000, 'x') + "\n",
         webshell::OutputEnd::child_ended},
        // A process left behind that writes without pause cannot keep the reading going.
        {"yes &", std::nullopt, webshell::OutputEnd::child_ended},
    };
    for (const auto& c : cases) {
        auto launch = shell_command(c.script);
        launch.output = ChildStream::pipe;
        auto child = start(launch);
        // The end notice must be taken from the process before the output pipe is handed to
        // ChildOutput, which consumes both.
        auto end_notice = child.process.end_notice();
        ASSERT_TRUE(end_notice) << end_notice.error();
        webshell::ChildOutput output(std::move(child.output), *std::move(end_notice), 200ms);
        std::string text;
        std::array<char, 4096> chunk;
        auto read = output.read(chunk);
        // Each successful read gives how many bytes of `chunk` it filled. The loop stops at the
        // first error, which says why the output ended.
        for (; read; read = output.read(chunk)) {
            text.append(chunk.data(), *read);
        }
        EXPECT_EQ(read.error(), c.end) << c.script;
        if (c.text) {
            EXPECT_EQ(text, *c.text) << c.script;
        }
        // After the reading has stopped, the child's end must be seen well within the deadline.
        EXPECT_TRUE(output.wait_for_child_end(Clock::now() + 10s)) << c.script;
        // What the child left behind goes with its group.
        child.process.kill();
    }
}

} // namespace
