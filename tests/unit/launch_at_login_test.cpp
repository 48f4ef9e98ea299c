/*
 * Tests webshell::AutostartEntry, which writes, reads and removes a desktop entry that starts a
 * program with --hidden at login, and the Exec quoting and parsing it is built on. Each fixture
 * test works in its own temporary directory. The tests check the exact text and mode of the
 * written file, and that the status check counts only an entry that starts this program and is not
 * switched off. They also check that failures come back as errors rather than exceptions, and that
 * an installed program's stale entry is rewritten to a stable command.
 */
#include "webshell/linux/autostart_entry.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Parent directories are made first, so a test can place a file where the autostart directory does
// not exist yet, or put a plain file where that directory should be.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class AutostartEntryTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep parallel runs and separate tests apart, and removing
        // first clears whatever a crashed earlier run of the same test left behind.
        directory =
            fs::temp_directory_path() / ("autostart-test-" + std::to_string(::getpid()) + "-" +
                                         testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(directory);
    }
    void TearDown() override { fs::remove_all(directory); }

    webshell::AutostartEntry entry(fs::path executable = "/opt/Kestmor/kestmor") {
        return webshell::AutostartEntry(directory / "autostart", "org.kestmor.desktop", "Kestmor",
                                        {"--hidden"}, executable);
    }
    // The file name is the id with ".desktop" appended, so the id "org.kestmor.desktop" gives a
    // doubled suffix.
    fs::path file() const { return directory / "autostart" / "org.kestmor.desktop.desktop"; }

    fs::path directory;
};

TEST(DesktopExec, QuotesWhatTheDesktopWouldReinterpret) {
    struct Case {
        std::vector<std::string> command;
        const char* exec;
    };
    // Each case is checked both ways: the quoted value must parse back to the same arguments. A
    // plain path stays bare, while space, tab, newline, quote marks and ; force quotes. A % is
    // doubled with no quotes needed, and an empty argument becomes "".
    const Case cases[] = {
        {{"/opt/kestmor/kestmor", "--hidden"}, R"(/opt/kestmor/kestmor --hidden)"},
        {{"/home/a b/Kestmor App/kestmor", "--hidden"}, R"("/home/a b/Kestmor App/kestmor" --hidden)"},
        // Inside quotes the Exec key escapes " ` $ and \ with a backslash, and the value's own string escapes
        // double every backslash once more.
        {{R"(/x/say "hi"/k)"}, R"("/x/say \\"hi\\"/k")"},
        {{"/x/$HOME/`id`/k"}, R"("/x/\\$HOME/\\`id\\`/k")"},
        {{R"(/x/back\slash/k)"}, R"("/x/back\\\\slash/k")"},
        {{"/x/it's;rm -rf ~/k"}, R"("/x/it's;rm -rf ~/k")"},
        {{"/x/100%/k"}, R"(/x/100%%/k)"},
        {{"/x/new\nline/k"}, R"("/x/new\nline/k")"},
        {{"/x/a\tb/k"}, R"("/x/a\tb/k")"},
        {{""}, R"("")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(webshell::desktop_exec_value(c.command), c.exec) << c.command[0];
        const auto parsed = webshell::parse_desktop_exec_value(c.exec);
        ASSERT_TRUE(parsed) << c.exec;
        EXPECT_EQ(*parsed, c.command) << c.exec;
    }
}

TEST(DesktopExec, ReadsEntriesWrittenByOthersAndRefusesBrokenOnes) {
    // Extra spaces between arguments are dropped and field codes such as %u come back as ordinary
    // arguments.
    EXPECT_EQ(*webshell::parse_desktop_exec_value(R"(  kestmor   --hidden %u )"),
              (std::vector<std::string>{"kestmor", "--hidden", "%u"}));
    // A string escape's space splits like any other, unless it stands inside quotes.
    EXPECT_EQ(*webshell::parse_desktop_exec_value(R"(/a\sb/kestmor)"),
              (std::vector<std::string>{"/a", "b/kestmor"}));
    EXPECT_EQ(*webshell::parse_desktop_exec_value(R"("/a\sb/kestmor")"),
              std::vector<std::string>{"/a b/kestmor"});
    // An open quote or a backslash with nothing after it makes the whole value refused rather than
    // guessed at.
    EXPECT_FALSE(webshell::parse_desktop_exec_value(R"("/unterminated --hidden)"));
    EXPECT_FALSE(webshell::parse_desktop_exec_value(R"(/trailing\)"));
}

TEST_F(AutostartEntryTest, EnableWritesAnEntryThatStartsThisExecutableHidden) {
    auto autostart = entry("/home/user/My Apps/kestmor");
    EXPECT_EQ(*autostart.is_enabled(), false);
    ASSERT_TRUE(autostart.enable());
    EXPECT_EQ(read(file()), "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=Kestmor\n"
                            "Exec=\"/home/user/My Apps/kestmor\" --hidden\n"
                            "Terminal=false\n"
                            "X-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(*autostart.is_enabled(), true);
    // Only the permission bits are compared, so the file type bits in st_mode do not matter.
    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // The entry went in whole through a temporary file, which is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()), 1);

    // Disabling deletes the file, and deleting again still succeeds.
    ASSERT_TRUE(autostart.disable());
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(*autostart.is_enabled(), false);
    // Removing an entry that is not there is no failure.
    EXPECT_TRUE(autostart.disable());
}

TEST_F(AutostartEntryTest, EnableReplacesAnEntryOfTheSameName) {
    // A same-named entry that is switched off does not count, and enabling replaces the file
    // whole, so its Hidden key is gone.
    write(file(), "[Desktop Entry]\nExec=/old/copy/kestmor --hidden\nHidden=true\n");
    auto autostart = entry();
    EXPECT_EQ(*autostart.is_enabled(), false);
    ASSERT_TRUE(autostart.enable());
    EXPECT_EQ(*autostart.is_enabled(), true);
    EXPECT_EQ(read(file()).find("Hidden"), std::string::npos);
}

TEST_F(AutostartEntryTest, StatusCountsOnlyAnEntryThatStartsThisProgram) {
    struct Case {
        const char* name;
        const char* text;
        bool enabled;
    };
    // The Exec key counts only inside the [Desktop Entry] group, spaces around = and quotes are
    // allowed, and Hidden=true or X-GNOME-Autostart-enabled=false switch an entry off. Another
    // program, a copy at another path, a broken Exec or an empty file read as not enabled rather
    // than as an error.
    const Case cases[] = {
        {"ours", "[Desktop Entry]\nType=Application\nExec=/opt/Kestmor/kestmor --hidden\n", true},
        {"spaces around =", "[Desktop Entry]\nExec = /opt/Kestmor/kestmor --hidden\n", true},
        {"quoted", "[Desktop Entry]\nExec=\"/opt/Kestmor/kestmor\" --hidden\n", true},
        {"switched off (Hidden)", "[Desktop Entry]\nExec=/opt/Kestmor/kestmor --hidden\nHidden=true\n",
         false},
        {"switched off (GNOME)",
         "[Desktop Entry]\nExec=/opt/Kestmor/kestmor --hidden\nX-GNOME-Autostart-enabled=false\n", false},
        {"Hidden=false", "[Desktop Entry]\nExec=/opt/Kestmor/kestmor\nHidden=false\n", true},
        {"another program", "[Desktop Entry]\nExec=/usr/bin/other --hidden\n", false},
        {"a moved copy", "[Desktop Entry]\nExec=/tmp/Kestmor/kestmor --hidden\n", false},
        {"no Exec", "[Desktop Entry]\nType=Application\n", false},
        {"Exec in another group", "[Desktop Action x]\nExec=/opt/Kestmor/kestmor\n", false},
        {"broken Exec", "[Desktop Entry]\nExec=\"/opt/Kestmor/kestmor\n", false},
        {"comments and localised keys",
         "# Exec=/usr/bin/other\n[Desktop Entry]\nName[de]=Kestmor\nExec=/opt/Kestmor/kestmor\n", true},
        {"empty file", "", false},
    };
    // One entry object serves every case, and results differ per case, so each call reads the file
    // afresh.
    auto autostart = entry();
    for (const auto& c : cases) {
        write(file(), c.text);
        const auto enabled = autostart.is_enabled();
        ASSERT_TRUE(enabled) << c.name << ": " << enabled.error();
        EXPECT_EQ(*enabled, c.enabled) << c.name;
    }
}

TEST_F(AutostartEntryTest, FailuresComeBackAsErrors) {
    // The autostart "directory" is a file: the entry can neither be read nor written.
    write(directory / "autostart", "not a directory");
    auto autostart = entry();
    // A missing entry reads as not enabled, but enabling fails and leaves the blocking file's text
    // as it was.
    EXPECT_EQ(*autostart.is_enabled(), false);
    EXPECT_FALSE(autostart.enable());
    EXPECT_EQ(read(directory / "autostart"), "not a directory");

    // An entry that is a directory cannot be read.
    fs::remove(directory / "autostart");
    // With a directory where the file should be, both reading and removing fail.
    fs::create_directories(file());
    EXPECT_FALSE(autostart.is_enabled());
    EXPECT_FALSE(autostart.disable());

    // With no autostart directory at all, every operation reports an error.
    webshell::AutostartEntry homeless(std::nullopt, "org.kestmor.desktop", "Kestmor", {"--hidden"}, "/k");
    EXPECT_FALSE(homeless.is_enabled());
    EXPECT_FALSE(homeless.enable());
    EXPECT_FALSE(homeless.disable());
}

TEST_F(AutostartEntryTest, APathThatIsNotUtf8IsNotWritten) {
    auto autostart = entry("/opt/\xff/kestmor");
    const auto enabled = autostart.enable();
    // The refusal happens before anything is written, so no file appears.
    ASSERT_FALSE(enabled);
    EXPECT_NE(enabled.error().find("UTF-8"), std::string::npos);
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(AutostartEntryTest, TheRealExecutableIsThisProcess) {
    // Without an executable the entry names the running process, read here from /proc/self/exe.
    webshell::AutostartEntry autostart(directory / "autostart", "org.kestmor.desktop", "Kestmor",
                                       {"--hidden"});
    ASSERT_TRUE(autostart.enable());
    const auto exec = read(file());
    EXPECT_NE(exec.find(fs::read_symlink("/proc/self/exe").string() + " --hidden\n"), std::string::npos)
        << exec;
    EXPECT_EQ(*autostart.is_enabled(), true);
}

// An installed program runs from its version's folder, which the next update removes: the entry names the
// install's own command, which goes through `current`, and an entry that an earlier version wrote with its
// own folder is rewritten at start (its arguments kept), unless the user switched it off.
TEST_F(AutostartEntryTest, AnInstalledProgramIsStartedThroughItsStableCommand) {
    // The layout is prefix/lib/kestmor/versions/0.5.2/bin/kestmor, with current a relative link to
    // versions/0.5.2.
    const auto prefix = directory / "prefix";
    const auto root = prefix / "lib" / "kestmor";
    fs::create_directories(root / "versions" / "0.5.2" / "bin");
    write(root / "versions" / "0.5.2" / "bin" / "kestmor", "program");
    fs::create_directory_symlink("versions/0.5.2", root / "current");
    const auto running = root / "versions" / "0.5.2" / "bin" / "kestmor";
    const auto through_current = root / "current" / "bin" / "kestmor";

    // Without the install's command, `current` itself is named.
    auto autostart = entry(running);
    ASSERT_TRUE(autostart.enable());
    EXPECT_NE(read(file()).find("Exec=" + through_current.string() + " --hidden\n"), std::string::npos)
        << read(file());

    // Once prefix/bin/kestmor links to current's binary, enabling names that command.
    // name_stable_command then has nothing to change and reports false.
    fs::create_directories(prefix / "bin");
    fs::create_symlink("../lib/kestmor/current/bin/kestmor", prefix / "bin" / "kestmor");
    const auto command = prefix / "bin" / "kestmor";
    ASSERT_TRUE(autostart.enable());
    EXPECT_NE(read(file()).find("Exec=" + command.string() + " --hidden\n"), std::string::npos)
        << read(file());
    EXPECT_EQ(*autostart.is_enabled(), true);
    EXPECT_EQ(*autostart.name_stable_command(), false);

    struct Case {
        const char* name;
        std::string text;
        bool enabled;
        bool rewritten;
    };
    const std::string old_folder = (root / "versions" / "0.5.1" / "bin" / "kestmor").string();
    // An entry naming a binary in any version folder, old or current, is rewritten. Entries
    // through current, switched off, for another program, or naming the versions folder itself are
    // left alone.
    const std::vector<Case> cases = {
        {"the version before, gone", "[Desktop Entry]\nExec=" + old_folder + " --hidden\n", true, true},
        {"this version's folder", "[Desktop Entry]\nExec=" + running.string() + " --hidden --x\n", true,
         true},
        {"through current", "[Desktop Entry]\nExec=" + through_current.string() + " --hidden\n", true, false},
        {"switched off", "[Desktop Entry]\nExec=" + old_folder + " --hidden\nHidden=true\n", false, false},
        {"another program", "[Desktop Entry]\nExec=/usr/bin/other --hidden\n", false, false},
        {"the versions folder itself", "[Desktop Entry]\nExec=" + (root / "versions").string() + "\n", false,
         false},
    };
    for (const auto& c : cases) {
        write(file(), c.text);
        // A rewritten entry reads as enabled afterwards, and an untouched one must keep its bytes
        // exactly.
        EXPECT_EQ(*autostart.is_enabled(), c.enabled || c.rewritten) << c.name;
        EXPECT_EQ(*autostart.name_stable_command(), c.rewritten) << c.name;
        if (c.rewritten) {
            const auto text = read(file());
            EXPECT_NE(text.find("Exec=" + command.string() + " --hidden"), std::string::npos)
                << c.name << text;
            EXPECT_EQ(*autostart.is_enabled(), true) << c.name;
        } else {
            EXPECT_EQ(read(file()), c.text) << c.name;
        }
    }
}

TEST(AutostartDirectory, FollowsXdgConfigHomeWhenItIsAbsolute) {
    // XDG_CONFIG_HOME is used only when absolute; a relative value falls back to $HOME/.config.
    // The old value is restored or unset afterwards, and the non-fatal EXPECTs ensure that line
    // always runs.
    const char* old_config = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> saved =
        old_config ? std::optional<std::string>(old_config) : std::nullopt;
    setenv("XDG_CONFIG_HOME", "/custom/config", 1);
    EXPECT_EQ(*webshell::autostart_directory(), fs::path("/custom/config/autostart"));
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(*webshell::autostart_directory(), fs::path(std::getenv("HOME")) / ".config" / "autostart");
    saved ? setenv("XDG_CONFIG_HOME", saved->c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
}

} // namespace
