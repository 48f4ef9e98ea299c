/*
 * Tests how kestmor builds the search path used to find node, and how it checks the node it finds.
 * login_shell_path runs the user's login shell as an interactive login shell and keeps the
 * absolute entries of the last line it prints, within a time limit. agent_search_path joins those
 * entries with the program's own PATH, a fixed list of usual folders, and nvm and volta folders
 * under HOME, then drops repeats. The smaller helpers are tested directly: filtering absolute
 * entries, deduplication, listing bin folders, finding an executable and reading node's major
 * version. Tests change SHELL, HOME, PATH and the working folder, and scripts in scratch folders
 * stand in for shells and nodes.
 */
#include "computer/absolute_path_entries.h"
#include "computer/agent_search_path.h"
#include "computer/collect_bin_dirs.h"
#include "computer/dedupe_path_entries.h"
#include "computer/find_executable.h"
#include "computer/login_shell_path.h"
#include "computer/node_major_version.h"
#include "support/scratch_folder.h"
#include "webshell/core/percent_encoding.h"
#include "webshell/linux/atomic_file.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Entries = std::vector<std::string>;

// A fake login shell that prints the given bytes, kept in a file beside it so that any byte can be printed.
std::filesystem::path printing_shell(const test_support::ScratchFolder& folder, std::string_view output) {
    // Writing the output to a file and having the script cat it avoids quoting arbitrary bytes
    // inside the script.
    const auto printed = folder.write("shell-output", output);
    return folder.script("fake-shell", "/bin/cat '" + printed.string() + "'");
}

class LoginShell : public testing::Test {
protected:
    // Covers SHELL, HOME and PATH, the variables these tests change with setenv and unsetenv.
    test_support::SavedEnvironment m_environment{"SHELL", "HOME", "PATH"};
    test_support::ScratchFolder m_folder{"login-shell"};
};

TEST_F(LoginShell, RunsAsAnInteractiveLoginShellThatPrintsThePath) {
    const auto arguments = m_folder.path() / "arguments";
    // The fake shell records its argument count and first two arguments, then prints a path. The
    // record shows exactly two arguments: -ilc and a printf of $PATH.
    setenv("SHELL",
           m_folder
               .script("fake-shell", "printf '%s|%s|%s' \"$#\" \"$1\" \"$2\" > '" + arguments.string() +
                                         "'; printf '/from/shell'")
               .c_str(),
           1);
    EXPECT_EQ(kestmor::login_shell_path(), Entries{"/from/shell"});
    const auto written = webshell::read_whole_file(arguments);
    ASSERT_TRUE(written && *written);
    EXPECT_EQ(**written, R"(2|-ilc|printf '%s' "$PATH")");
}

TEST_F(LoginShell, KeepsTheAbsoluteEntriesOfTheLastLine) {
    // Only the last line counts, with its trailing CR removed; relative and empty pieces are
    // dropped. A trailing empty line leaves nothing, and a line with invalid UTF-8 is dropped
    // whole, not just its bad piece.
    const struct {
        std::string_view output;
        Entries entries;
    } cases[] = {
        {"/a/bin::relative:/b/bin", {"/a/bin", "/b/bin"}},
        {"Welcome!\nmail: 3 new\r\n/a/bin:/b/bin\r\n", {"/a/bin", "/b/bin"}},
        {"/a/bin\n\n", {}},
        {"", {}},
        {"/a/bin:/\xff", {}},
    };
    for (const auto& [output, entries] : cases) {
        setenv("SHELL", printing_shell(m_folder, output).c_str(), 1);
        EXPECT_EQ(kestmor::login_shell_path(), entries) << testing::PrintToString(std::string(output));
    }
}

TEST_F(LoginShell, ARealShellAnswersWithoutATerminal) {
    setenv("SHELL", "/bin/bash", 1);
    // HOME points at the empty scratch folder, so no startup files from the user's home folder are
    // read.
    setenv("HOME", m_folder.path().c_str(), 1);
    const auto entries = kestmor::login_shell_path();
    EXPECT_FALSE(entries.empty());
    EXPECT_TRUE(std::ranges::all_of(entries, [](const auto& entry) { return entry.starts_with('/'); }));
}

TEST_F(LoginShell, IsNotWaitedForBeyondItsOwnEnd) {
    // What the shell leaves running may hold its output open long after the shell has printed and ended.
    setenv("SHELL", m_folder.script("forking-shell", "/bin/sleep 10 & printf '/x/bin'").c_str(), 1);
    const auto started = Clock::now();
    EXPECT_EQ(kestmor::login_shell_path(), Entries{"/x/bin"});
    // login_shell_path must return once the shell exits, not when the background sleep finally
    // closes the output ten seconds later.
    EXPECT_LT(Clock::now() - started, 3s);
}

TEST_F(LoginShell, ContributesNothingWhenItCannotStart) {
    setenv("SHELL", (m_folder.path() / "no-such-shell").c_str(), 1);
    EXPECT_EQ(kestmor::login_shell_path(), Entries{});
}

TEST_F(LoginShell, IsKilledAfterFourSeconds) {
    setenv("SHELL", m_folder.script("slow-shell", "exec /bin/sleep 10").c_str(), 1);
    const auto started = Clock::now();
    EXPECT_EQ(kestmor::login_shell_path(), Entries{});
    // A shell that never prints is stopped at four seconds; the 9 s upper bound stays below the
    // script's 10 s sleep.
    EXPECT_GE(Clock::now() - started, 4s);
    EXPECT_LT(Clock::now() - started, 9s);
}

TEST_F(LoginShell, CountsWhenItEndsJustInTime) {
    // The output arrives after 3.5 s, before the four-second limit, so it is kept.
    setenv("SHELL", m_folder.script("late-shell", "/bin/sleep 3.5; printf '/late/bin'").c_str(), 1);
    EXPECT_EQ(kestmor::login_shell_path(), Entries{"/late/bin"});
}

TEST_F(LoginShell, WithoutShellSetIsTheUsersShellFromThePasswordDatabase) {
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    unsetenv("SHELL");
    EXPECT_EQ(kestmor::login_shell_program(), user->pw_shell);
    // An empty SHELL, or one that is not valid UTF-8, falls back to the password database entry.
    for (const char* unusable : {"", "/bin/\xff"}) {
        setenv("SHELL", unusable, 1);
        EXPECT_EQ(kestmor::login_shell_program(), user->pw_shell);
    }
    setenv("SHELL", "/bin/sh", 1);
    EXPECT_EQ(kestmor::login_shell_program(), "/bin/sh");
}

// One row of the search path's table: what the login shell prints, the program's own PATH, and a home
// folder with or without nvm versions.
struct SearchPathCase {
    std::string_view name;
    std::string_view shell_output;
    std::optional<std::string> own_path;
    // Inside the scratch folder; none leaves HOME unset.
    std::optional<std::string> home;
    // None: no nvm folder at all.
    std::optional<Entries> nvm_versions;
    // "~" stands for the home folder.
    std::string expected;
};

// The fixed folders that appear in every expected path, after the shell's and own entries, minus
// any already listed.
constexpr std::string_view usual = "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

std::string with_usual(std::string_view before, std::string_view after = "") {
    return std::string(before) + std::string(usual) + std::string(after);
}

TEST(AgentSearchPath, JoinsItsSourcesInOrder) {
    // The result lists shell entries, then own PATH entries, then the usual folders. When HOME is
    // set, it ends with the bin of the nvm version whose name sorts last as text, then
    // ~/.volta/bin. Later repeats and empty pieces are dropped, so v9.0.0 wins over v22.1.0.
    const SearchPathCase cases[] = {
        {"relative entries: only the own PATH keeps them",
         "/a/bin::relative:/b/bin",
         ".:/usr/bin",
         {},
         {},
         "/a/bin:/b/bin:.:/usr/bin:/opt/homebrew/bin:/usr/local/bin:/bin:/usr/sbin:/sbin"},
        {"a repeated entry stays at its first place",
         "motd\n/usr/bin:/x\n",
         "/y:/usr/bin::/x",
         {},
         {},
         "/usr/bin:/x:/y:/opt/homebrew/bin:/usr/local/bin:/bin:/usr/sbin:/sbin"},
        {"no PATH, a home without nvm", "", {}, "home", {}, with_usual("", ":~/.volta/bin")},
        {"an empty nvm folder", "", {}, "home", Entries{}, with_usual("", ":~/.volta/bin")},
        {"nvm names compared as text",
         "",
         {},
         "home",
         Entries{"v18.20.4", "v20.11.1"},
         with_usual("", ":~/.nvm/versions/node/v20.11.1/bin:~/.volta/bin")},
        {"nvm names compared as text, not as numbers",
         "",
         {},
         "home",
         Entries{"v22.1.0", "v9.0.0"},
         with_usual("", ":~/.nvm/versions/node/v9.0.0/bin:~/.volta/bin")},
        {"an own PATH that is not UTF-8 counts as empty", "/s", "/ok:/\xff", {}, {}, with_usual("/s:")},
        {"a home that is not UTF-8", "", "", "h\xff", {}, with_usual("", ":~/.volta/bin")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const test_support::SavedEnvironment environment{"SHELL", "HOME", "PATH"};
        const test_support::ScratchFolder folder("search-path");
        setenv("SHELL", printing_shell(folder, row.shell_output).c_str(), 1);
        // A row without an own PATH unsets the variable rather than setting it to empty.
        row.own_path ? setenv("PATH", row.own_path->c_str(), 1) : unsetenv("PATH");
        auto expected = row.expected;
        if (row.home) {
            const auto home = folder.path() / *row.home;
            std::filesystem::create_directories(home);
            setenv("HOME", home.c_str(), 1);
            if (row.nvm_versions) {
                std::filesystem::create_directories(home / ".nvm/versions/node");
                for (const auto& version : *row.nvm_versions) {
                    std::filesystem::create_directories(home / ".nvm/versions/node" / version);
                }
            }
            // Each ~ becomes the home path with invalid UTF-8 replaced, as the result shows it.
            // Moving past the inserted text keeps a ~ inside the home path from being replaced
            // again.
            for (auto at = expected.find('~'); at != std::string::npos; at = expected.find('~', at)) {
                const auto home_text = webshell::replace_invalid_utf8(home.native());
                expected.replace(at, 1, home_text);
                at += home_text.size();
            }
        } else {
            unsetenv("HOME");
        }
        EXPECT_EQ(kestmor::agent_search_path(), expected);
    }
}

TEST(PathEntries, KeepOnlyAbsolutePieces) {
    Entries entries{"/kept"};
    // Pieces are appended after the existing entry. Empty and relative pieces (b, ./c) are
    // skipped, and a trailing slash is kept as written.
    kestmor::absolute_path_entries("/a::b:./c:/d/:", entries);
    EXPECT_EQ(entries, (Entries{"/kept", "/a", "/d/"}));
    kestmor::absolute_path_entries("", entries);
    EXPECT_EQ(entries.size(), 3u);
}

TEST(PathEntries, DedupeDropsEmptyAndLaterRepeats) {
    // Empty strings go, and the first /a, /b and . stay. /b/ is kept apart from /b because entries
    // are compared as text.
    Entries entries{"", "/a", "/b", "/a", "", ".", "/b/", "/b", "."};
    kestmor::dedupe_path_entries(entries);
    EXPECT_EQ(entries, (Entries{"/a", "/b", ".", "/b/"}));
}

TEST(CollectBinDirs, TakesEveryEntryWhateverItsType) {
    const test_support::ScratchFolder folder("bin-dirs");
    std::filesystem::create_directories(folder.path() / "v1");
    folder.write("a-file", "");
    std::filesystem::create_symlink(folder.path() / "nowhere", folder.path() / "dangling");
    // Every directory entry gets a bin path, including a regular file and a dangling link; a
    // missing folder yields none.
    auto bin_dirs = kestmor::collect_bin_dirs(folder.path());
    std::ranges::sort(bin_dirs);
    EXPECT_EQ(bin_dirs,
              (std::vector<std::filesystem::path>{folder.path() / "a-file/bin",
                                                  folder.path() / "dangling/bin", folder.path() / "v1/bin"}));
    EXPECT_TRUE(kestmor::collect_bin_dirs(folder.path() / "missing").empty());
}

TEST(FindExecutable, TakesTheFirstRegularFileFollowingLinks) {
    const test_support::ScratchFolder folder("find-executable");
    const auto& root = folder.path();
    std::filesystem::create_directories(root / "dir/node");
    std::filesystem::create_directories(root / "dangling");
    std::filesystem::create_symlink(root / "nowhere", root / "dangling/node");
    std::filesystem::create_directories(root / "to-dir");
    std::filesystem::create_symlink(root / "dir/node", root / "to-dir/node");
    // The execute permission is left to the attempt to run it.
    folder.write("plain/node", "");
    folder.write("linked/target", "");
    std::filesystem::create_directories(root / "link");
    std::filesystem::create_symlink(root / "linked/target", root / "link/node");

    const auto search = [&](std::initializer_list<std::string_view> folders) {
        std::string path;
        for (const auto name : folders) {
            path += (path.empty() ? "" : ":") + (root / name).string();
        }
        return kestmor::find_executable("node", path);
    };
    // Passed over: a missing folder, a node that is a directory, a dangling link and a link to
    // that directory. plain/node is the first regular file. The next line shows that a link to a
    // file is returned as the link's own path.
    EXPECT_EQ(search({"missing", "dir", "dangling", "to-dir", "plain", "link"}), root / "plain/node");
    EXPECT_EQ(search({"link", "plain"}), root / "link/node");
    // With no regular file anywhere, the result is nullopt.
    EXPECT_EQ(search({"dir", "dangling", "to-dir"}), std::nullopt);
    EXPECT_EQ(kestmor::find_executable("node", ""), std::nullopt);
}

// A relative piece would name one file for the version check, made from the program's working folder, and
// another for the start, made from the project folder: only absolute pieces are searched.
TEST(FindExecutable, PassesOverRelativePiecesAndAnswersAnAbsolutePath) {
    const test_support::ScratchFolder folder("find-executable-relative");
    const auto& root = folder.path();
    folder.write("work/node", "");
    folder.write("work/node_modules/.bin/node", "");
    folder.write("usr-bin/node", "");
    const auto absolute = (root / "usr-bin").string();
    // Inside work, every relative piece would find a node, yet each is skipped. The third row also
    // reaches work through a relative route from the parent folder.
    const struct {
        std::string search_path;
        std::optional<std::filesystem::path> found;
    } cases[] = {
        {".:" + absolute, root / "usr-bin/node"},
        {"node_modules/.bin:" + absolute, root / "usr-bin/node"},
        {"work:./work:../" + root.filename().string() + "/work:" + absolute, root / "usr-bin/node"},
        {".", std::nullopt},
        {"node_modules/.bin", std::nullopt},
        {":" + absolute + ":", root / "usr-bin/node"},
    };
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(root / "work");
    for (const auto& [search_path, found] : cases) {
        const auto result = kestmor::find_executable("node", search_path);
        EXPECT_EQ(result, found) << search_path;
        if (result) {
            EXPECT_TRUE(result->is_absolute()) << search_path;
        }
    }
    std::filesystem::current_path(previous);
}

TEST(NodeMajorVersion, ReadsTheMajorNumberOfWhatNodePrints) {
    // Leading whitespace, any number of leading v's and a + sign are skipped. The number ends at a
    // dot or trailing whitespace. These give nullopt: values above 4294967295, the largest uint32,
    // letters after the number, a minus sign, or text that is not UTF-8.
    const struct {
        std::string_view output;
        std::optional<std::uint32_t> major;
    } cases[] = {
        {"v20.11.1\n", 20},
        {"v19.9.0", 19},
        {"21", 21},
        {" \tv18.1.0 \r\n", 18},
        {"vvv22.0.0", 22},
        {"+7.1", 7},
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"", std::nullopt},
        {"version 20", std::nullopt},
        {"v20abc.1", std::nullopt},
        {"v-1.0", std::nullopt},
        {"v+", std::nullopt},
        {"\xff\xfe", std::nullopt},
        {"v\xff.1", std::nullopt},
    };
    const test_support::ScratchFolder folder("node-version");
    const auto printed = folder.path() / "printed";
    // A node that answers only the question it is meant to get, and whose exit status does not matter.
    const auto node =
        folder.script("node", "[ \"$*\" = --version ] && /bin/cat '" + printed.string() + "'; exit 1");
    for (const auto& [output, major] : cases) {
        folder.write("printed", output);
        EXPECT_EQ(kestmor::node_major_version(node), major) << testing::PrintToString(std::string(output));
    }
}

TEST(NodeMajorVersion, HasNoneForANodeThatCannotRunOrHangs) {
    const test_support::ScratchFolder folder("node-version-failures");
    // The not-executable file cannot be started, and a missing file cannot either, so neither
    // yields a version.
    EXPECT_EQ(kestmor::node_major_version(folder.write("not-executable", "#!/bin/sh\necho v20.0.0\n")),
              std::nullopt);
    EXPECT_EQ(kestmor::node_major_version(folder.path() / "missing"), std::nullopt);

    const auto hanging = folder.script("hanging", "echo v20.0.0; exec /bin/sleep 30");
    const auto started = Clock::now();
    // With a 300 ms limit, the hanging script is stopped, and the version it already printed is
    // not used.
    EXPECT_EQ(kestmor::node_major_version(hanging, 300ms), std::nullopt);
    EXPECT_LT(Clock::now() - started, 10s);
}

} // namespace
