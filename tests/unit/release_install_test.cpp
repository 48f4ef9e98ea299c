/*
 * Tests the self-update of an installed program. install_layout_of finds the install root, running
 * version and executable from the running executable's path. install_release_package_at unpacks a
 * gzip-compressed tar package into versions/<version> beside the running one and repoints the
 * `current` link. remove_superseded_versions, run by the newly started version, removes the
 * versions and leftovers it replaced. Each test starts from a scratch install of 0.5.1, and every
 * refused install must leave `current` unchanged and nothing at the root beside `current` and
 * `versions`.
 */
#include "support/scratch_folder.h"
#include "support/test_package.h"
#include "webshell/linux/child_process.h"
#include "webshell/linux/file_descriptor.h"
#include "webshell/linux/install_layout.h"
#include "webshell/linux/program_restart.h"
#include "webshell/linux/release_install.h"
#include "webshell/linux/superseded_versions.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using test_support::PackageEntry;
using Kind = PackageEntry::Kind;

// An install as `make install` leaves it, version 0.5.1 running from it.
class ReleaseInstall : public testing::Test {
protected:
    void SetUp() override {
        // The executable gets mode 0755 and `current` is a relative link, as an install makes
        // them. install_layout_of refuses an executable in a versions folder that has no such link
        // beside it.
        root = scratch.path() / "prefix" / "lib" / "kestmor";
        fs::create_directories(root / "versions" / "0.5.1" / "bin");
        std::ofstream(root / "versions" / "0.5.1" / "bin" / "kestmor") << "old program";
        fs::permissions(root / "versions" / "0.5.1" / "bin" / "kestmor", fs::perms(0755));
        fs::create_directory_symlink("versions/0.5.1", root / "current");
        layout = *webshell::install_layout_of(root / "versions" / "0.5.1" / "bin" / "kestmor");
    }

    fs::path package(const std::vector<PackageEntry>& entries) {
        // A counter in the name gives each call its own file, so a test can build several packages
        // without one overwriting another.
        const auto path = scratch.path() / ("package-" + std::to_string(++packages) + ".tar.gz");
        test_support::write_package(path, entries);
        return path;
    }
    // A program that starts and knows itself as the version that the tests install.
    static constexpr const char* new_program = "#!/bin/sh\n[ \"$1\" = --version ] && echo 'Kestmor 0.5.2'\n";
    // The last entry must stay the version file, because `declaring` drops it with pop_back. By
    // default the program answers --version with 0.5.2, matching the declared version.
    static std::vector<PackageEntry> good_tree(std::string program = new_program) {
        return {PackageEntry::folder("./"), PackageEntry::folder("./bin/"),
                PackageEntry::file("./bin/kestmor", std::move(program), 0755),
                PackageEntry::file("./share/icons/hicolor/32x32/apps/kestmor.png", "png"),
                PackageEntry::file("./share/kestmor/version", "0.5.2\n")};
    }
    // The good tree with its version file replaced by `entries`.
    static std::vector<PackageEntry> declaring(std::vector<PackageEntry> entries) {
        auto tree = good_tree();
        tree.pop_back();
        tree.insert(tree.end(), entries.begin(), entries.end());
        return tree;
    }
    // Returns the link text, not the resolved path, so comparisons expect the relative
    // "versions/x.y.z".
    std::string current_target() { return fs::read_symlink(root / "current").string(); }
    std::vector<std::string> names_in(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        // directory_iterator gives no set order, so sorting makes the listings comparable.
        std::ranges::sort(names);
        return names;
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    test_support::ScratchFolder scratch{"kestmor-install"};
    fs::path root;
    webshell::InstallLayout layout;
    int packages = 0;
};

TEST_F(ReleaseInstall, TheLayoutIsFoundFromTheExecutableOrTheProgramCannotUpdateItself) {
    EXPECT_EQ(layout.root, root);
    EXPECT_EQ(layout.running_version, "0.5.1");
    // The executable is stored relative to the version folder.
    EXPECT_EQ(layout.executable, fs::path("bin/kestmor"));

    // Three paths that are not inside an install: a build tree, a versions folder with no
    // `current` link beside it, and a file at the filesystem root.
    const std::vector<fs::path> not_installed = {
        scratch.path() / "build-test" / "kestmor",
        // A versions folder without the link that an install makes.
        scratch.path() / "elsewhere" / "versions" / "1.0.0" / "kestmor",
        "/kestmor",
    };
    for (const auto& executable : not_installed) {
        const auto found = webshell::install_layout_of(executable);
        ASSERT_FALSE(found) << executable;
        EXPECT_NE(found.error().find("cannot update itself"), std::string::npos) << found.error();
    }
}

TEST_F(ReleaseInstall, InstallsBesideTheRunningVersionAndSwitchesCurrent) {
    // The version passed must match both the package's declared version and its program's
    // --version answer, as the refusal cases below show.
    ASSERT_TRUE(webshell::install_release_package_at(layout, package(good_tree()), "0.5.2"));
    EXPECT_EQ(current_target(), "versions/0.5.2");
    EXPECT_EQ(read(root / "current" / "bin" / "kestmor"), new_program);
    // The owner execute bit from the entry's 0755 mode is kept on disk.
    EXPECT_EQ(fs::status(root / "current" / "bin" / "kestmor").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
    EXPECT_EQ(read(root / "current" / "share/icons/hicolor/32x32/apps/kestmor.png"), "png");
    // The running version stays until the new one has started; nothing temporary is left.
    EXPECT_EQ(names_in(root / "versions"), (std::vector<std::string>{"0.5.1", "0.5.2"}));
    EXPECT_EQ(names_in(root), (std::vector<std::string>{"current", "versions"}));
}

// Each package is the good tree plus one bad entry, except "no program", "program not executable"
// and "program is a link", which hold only what they name. The checks after each install show that
// the refusal comes before any version folder, staging folder or escaped file is written.
TEST_F(ReleaseInstall, HostilePackagesAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        std::vector<PackageEntry> entries;
        std::string error;
    };
    auto with = [](std::vector<PackageEntry> extra) {
        auto entries = good_tree();
        entries.insert(entries.end(), extra.begin(), extra.end());
        return entries;
    };
    // A path beside the scratch install that an escaping entry would create; no case may leave it.
    const auto escape = scratch.path() / "escaped";
    const std::vector<Case> cases = {
        {"absolute path", with({PackageEntry::file(escape.string(), "x")}), "absolute"},
        {"dot-dot", with({PackageEntry::file("bin/../../../../escaped", "x")}), "\"..\""},
        {"dot-dot at the start", with({PackageEntry::file("../escaped", "x")}), "\"..\""},
        {"absolute link", with({PackageEntry::symlink("share/out", escape.string())}), "outside"},
        {"link climbing out", with({PackageEntry::symlink("share/out", "../../escaped")}), "outside"},
        // "here" is the package's own folder, so "here/.." on disk would be the folder above it.
        {"link through a link",
         with({PackageEntry::symlink("here", "."), PackageEntry::symlink("out", "here/../escaped")}),
         "another link"},
        {"entry inside a link",
         with({PackageEntry::symlink("share/out", "bin"), PackageEntry::file("share/out/x", "x")}),
         "inside the link"},
        {"hard link", with({PackageEntry::hardlink("bin/copy", "bin/kestmor")}), "hard link"},
        {"device", with({PackageEntry::of_kind("dev/null", Kind::char_device)}), "device"},
        {"fifo", with({PackageEntry::of_kind("pipe", Kind::fifo)}), "fifo"},
        {"repeated path", with({PackageEntry::file("bin/kestmor", "again", 0755)}), "twice"},
        {"no program", {PackageEntry::file("share/readme", "x")}, "no program at bin/kestmor"},
        // A package of another version offered under this version's number.
        {"no declared version", declaring({}), "does not declare its version"},
        {"another version", declaring({PackageEntry::file("share/kestmor/version", "0.4.0\n")}),
         "declares version \"0.4.0\", not the release's version 0.5.2"},
        {"a version with more after it",
         declaring({PackageEntry::file("share/kestmor/version", "0.5.2\n0.5.2\n")}), "declares version"},
        {"the version through a link",
         declaring({PackageEntry::file("share/kestmor/real", "0.5.2\n"),
                    PackageEntry::symlink("share/kestmor/version", "real")}),
         "does not declare"},
        {"the version a folder", declaring({PackageEntry::folder("share/kestmor/version/")}),
         "does not declare"},
        {"program not executable", {PackageEntry::file("bin/kestmor", "x")}, "not executable"},
        {"program is a link",
         {PackageEntry::symlink("bin/kestmor", "../share/readme"), PackageEntry::file("share/readme", "x")},
         "no program"},
    };
    for (const auto& c : cases) {
        const auto installed = webshell::install_release_package_at(layout, package(c.entries), "0.5.2");
        ASSERT_FALSE(installed) << c.name;
        EXPECT_NE(installed.error().find(c.error), std::string::npos) << c.name << ": " << installed.error();
        EXPECT_EQ(current_target(), "versions/0.5.1") << c.name;
        EXPECT_EQ(names_in(root / "versions"), std::vector<std::string>{"0.5.1"}) << c.name;
        EXPECT_EQ(names_in(root), (std::vector<std::string>{"current", "versions"})) << c.name;
        EXPECT_FALSE(fs::exists(escape)) << c.name;
    }
}

TEST_F(ReleaseInstall, DamagedOrOversizedPackagesAndBadVersionsAreRefused) {
    // A 200,000-byte program of one repeated letter compresses to far less, so refusing it at
    // max_total_bytes = 100,000 shows that the limit counts unpacked bytes.
    const auto whole = package(good_tree(std::string(200'000, 'k')));
    const auto cut = scratch.path() / "cut.tar.gz";
    fs::copy_file(whole, cut);
    // Half the compressed length, so the stream ends early and the error calls the package cut
    // short.
    fs::resize_file(cut, fs::file_size(whole) / 2);
    const auto not_archive = scratch.write("not-archive.tar.gz", "this is no archive");
    // A gzip header and an empty deflate stream, then nothing: the archive library gives no error text.
    const auto empty_stream =
        scratch.write("empty-stream.tar.gz", std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03\x03\0", 12));

    struct Case {
        const char* name;
        fs::path package;
        std::string version;
        webshell::PackageLimits limits;
        std::string error;
    };
    // max_entries = 3 is below the good tree's five entries. Versions that are empty, hidden or
    // contain a slash cannot be a single plain folder name under versions/, and 0.5.1 is refused
    // because it is the running version's folder.
    const std::vector<Case> cases = {
        {"cut short", cut, "0.5.2", {}, "cut short"},
        {"not an archive", not_archive, "0.5.2", {}, "package"},
        {"an empty compressed stream", empty_stream, "0.5.2", {}, "not a compressed tar archive"},
        {"missing", scratch.path() / "none.tar.gz", "0.5.2", {}, "cannot be opened"},
        {"too many bytes", whole, "0.5.2", {.max_total_bytes = 100'000}, "more than 100000 bytes"},
        {"too many entries", whole, "0.5.2", {.max_entries = 3}, "more than 3 entries"},
        {"version with a slash", whole, "../0.5.2", {}, "cannot name a folder"},
        {"hidden version", whole, ".0.5.2", {}, "cannot name a folder"},
        {"empty version", whole, "", {}, "cannot name a folder"},
        {"the running version", whole, "0.5.1", {}, "is the one running"},
        // The tree declares 0.5.3, but its program says it is 0.5.2: it would never be the one it claims.
        {"a program of another version",
         package(declaring({PackageEntry::file("./share/kestmor/version", "0.5.3\n")})),
         "0.5.3",
         {},
         "is not version 0.5.3"},
        {"a program that cannot start",
         package(good_tree("#!/bin/sh\nexit 127\n")),
         "0.5.2",
         {},
         "cannot start (status 127)"},
    };
    // After each refusal `current` still names 0.5.1 and no staging entry remains at the root. The
    // final check shows the running program's file was never overwritten.
    for (const auto& c : cases) {
        const auto installed = webshell::install_release_package_at(layout, c.package, c.version, c.limits);
        ASSERT_FALSE(installed) << c.name;
        EXPECT_NE(installed.error().find(c.error), std::string::npos) << c.name << ": " << installed.error();
        EXPECT_EQ(current_target(), "versions/0.5.1") << c.name;
        EXPECT_EQ(names_in(root), (std::vector<std::string>{"current", "versions"})) << c.name;
    }
    EXPECT_EQ(read(root / "current" / "bin" / "kestmor"), "old program");
}

TEST_F(ReleaseInstall, AfterAnInterruptedInstallTheOldVersionRunsAndTheNextInstallSucceeds) {
    // A kill during unpacking leaves a staging folder; one just before the switch leaves the whole new
    // version beside a `current` that still names the old one, and perhaps the link that was to replace it.
    fs::create_directories(root / ".incoming-Ab12Cd" / "bin");
    std::ofstream(root / ".incoming-Ab12Cd" / "bin" / "kestmor") << "half";
    fs::create_directories(root / "versions" / "0.5.2" / "bin");
    std::ofstream(root / "versions" / "0.5.2" / "bin" / "kestmor") << "stale";
    fs::create_directory_symlink("versions/0.5.2", root / ".current-4242");

    // `current` alone decides the version: the stale 0.5.2 folder and the spare link do not change
    // it, and the layout can still be found from the resolved executable.
    EXPECT_EQ(webshell::current_version(layout), "0.5.1");
    ASSERT_TRUE(webshell::install_layout_of(fs::canonical(root / "current" / "bin" / "kestmor")));

    // The new install must replace the stale folder of the same name despite the leftovers.
    ASSERT_TRUE(webshell::install_release_package_at(layout, package(good_tree()), "0.5.2"));
    EXPECT_EQ(current_target(), "versions/0.5.2");
    EXPECT_EQ(read(root / "current" / "bin" / "kestmor"), new_program);
}

TEST_F(ReleaseInstall, TheNewVersionOnceStartedRemovesWhatItReplaced) {
    ASSERT_TRUE(webshell::install_release_package_at(layout, package(good_tree()), "0.5.2"));
    // A staging leftover for the clean-up to remove.
    fs::create_directories(root / ".incoming-Zz99Yy");

    // The old process, still running, removes nothing: the new version has not started yet.
    webshell::remove_superseded_versions(layout);
    EXPECT_EQ(names_in(root / "versions"), (std::vector<std::string>{"0.5.1", "0.5.2"}));

    // A layout found from the new version's executable stands for the started 0.5.2. Its clean-up
    // removes the old version and the staging folder, leaving only `current` and `versions`.
    const auto started = webshell::install_layout_of(root / "versions" / "0.5.2" / "bin" / "kestmor");
    ASSERT_TRUE(started);
    webshell::remove_superseded_versions(*started);
    EXPECT_EQ(names_in(root / "versions"), std::vector<std::string>{"0.5.2"});
    EXPECT_EQ(names_in(root), (std::vector<std::string>{"current", "versions"}));
}

// Another instance (another display) that installs holds the install lock: an install here waits for it
// and gives up after its bound, and the start-up clean-up leaves everything to the next start.
TEST_F(ReleaseInstall, TheInstallLockKeepsAnInstallAndTheCleanUpOfAnotherInstanceApart) {
    // flock locks belong to an open file description, so this separate open of the root folder,
    // holding LOCK_EX, conflicts with the install's lock even within one process.
    webshell::FileDescriptor other_instance(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::flock(other_instance.get(), LOCK_EX), 0);

    // A wait of zero milliseconds makes the install give up at once instead of waiting out its
    // bound.
    const auto refused = webshell::install_release_package_at(layout, package(good_tree()), "0.5.2", {},
                                                              std::chrono::milliseconds(0));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("another instance"), std::string::npos) << refused.error();
    EXPECT_EQ(current_target(), "versions/0.5.1");
    EXPECT_EQ(names_in(root), (std::vector<std::string>{"current", "versions"}));

    // The other instance installed 0.5.2 and is about to switch `current` to it, which a clean-up by the
    // running 0.5.1 must not undo by removing the new folder.
    fs::create_directories(root / "versions" / "0.5.2" / "bin");
    fs::create_directories(root / ".incoming-Ab12Cd");
    // With the lock held, the clean-up removes nothing, neither the new 0.5.2 nor the staging
    // folder.
    webshell::remove_superseded_versions(layout);
    EXPECT_EQ(names_in(root / "versions"), (std::vector<std::string>{"0.5.1", "0.5.2"}));
    EXPECT_EQ(names_in(root), (std::vector<std::string>{".incoming-Ab12Cd", "current", "versions"}));

    // Closing the descriptor releases the lock, and the clean-up by 0.5.1 then removes both.
    other_instance.reset();
    webshell::remove_superseded_versions(layout);
    EXPECT_EQ(names_in(root / "versions"), std::vector<std::string>{"0.5.1"});
    EXPECT_EQ(names_in(root), (std::vector<std::string>{"current", "versions"}));
}

// An instance on another display still runs the version that this one replaced: its folder stays until no
// process of the user runs from it.
TEST_F(ReleaseInstall, AVersionThatAProcessStillRunsFromIsKept) {
    const auto old_program = root / "versions" / "0.5.1" / "bin" / "kestmor";
    // /bin/sleep copied over the old program gives a real process running from versions/0.5.1 for
    // 300 seconds.
    fs::copy_file("/bin/sleep", old_program, fs::copy_options::overwrite_existing);
    auto other_instance = webshell::start_child({.program = old_program, .arguments = {"300"}});
    ASSERT_TRUE(other_instance) << other_instance.error();
    const auto exe = "/proc/" + std::to_string(other_instance->process.id()) + "/exe";
    // The error_code overload makes a failed read count as not yet, instead of throwing.
    const auto runs_old_program = [&] {
        std::error_code error;
        return fs::read_symlink(exe, error) == fs::canonical(old_program);
    };
    // Up to 1000 polls 10 ms apart, about ten seconds, until /proc shows the child running the old
    // program; before its exec, exe still names the parent's program.
    for (int attempt = 0; attempt < 1000 && !runs_old_program(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Checked again so that a timeout fails here with both paths shown.
    ASSERT_EQ(fs::read_symlink(exe), fs::canonical(old_program));

    ASSERT_TRUE(webshell::install_release_package_at(layout, package(good_tree()), "0.5.2"));
    const auto started = webshell::install_layout_of(root / "versions" / "0.5.2" / "bin" / "kestmor");
    ASSERT_TRUE(started);
    // While a process still runs from 0.5.1, the new version's clean-up keeps that folder; after
    // the kill and wait, it removes it.
    webshell::remove_superseded_versions(*started);
    EXPECT_EQ(names_in(root / "versions"), (std::vector<std::string>{"0.5.1", "0.5.2"}));

    other_instance->process.kill();
    ASSERT_TRUE(other_instance->process.wait());
    webshell::remove_superseded_versions(*started);
    EXPECT_EQ(names_in(root / "versions"), std::vector<std::string>{"0.5.2"});
}

TEST(ProgramRestart, AProgramThatWasNotInstalledDoesNotRestart) {
    // The test binary lives in a build tree.
    const auto restart = webshell::prepare_program_restart({"kestmor_unit_tests"});
    ASSERT_FALSE(restart);
    EXPECT_NE(restart.error().find("cannot update itself"), std::string::npos) << restart.error();
}

} // namespace
