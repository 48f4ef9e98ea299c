#include "support/scratch_folder.h"
#include "support/test_package.h"
#include "webshell/linux/install_layout.h"
#include "webshell/linux/program_restart.h"
#include "webshell/linux/release_install.h"
#include "webshell/linux/superseded_versions.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using test_support::PackageEntry;
using Kind = PackageEntry::Kind;

// An install as `make install` leaves it, version 0.5.1 running from it.
class ReleaseInstall : public testing::Test {
protected:
    void SetUp() override {
        root = scratch.path() / "prefix" / "lib" / "kestmor";
        fs::create_directories(root / "versions" / "0.5.1" / "bin");
        std::ofstream(root / "versions" / "0.5.1" / "bin" / "kestmor") << "old program";
        fs::permissions(root / "versions" / "0.5.1" / "bin" / "kestmor", fs::perms(0755));
        fs::create_directory_symlink("versions/0.5.1", root / "current");
        layout = *webshell::install_layout_of(root / "versions" / "0.5.1" / "bin" / "kestmor");
    }

    fs::path package(const std::vector<PackageEntry>& entries) {
        const auto path = scratch.path() / ("package-" + std::to_string(++packages) + ".tar.gz");
        test_support::write_package(path, entries);
        return path;
    }
    static std::vector<PackageEntry> good_tree(std::string program = "new program") {
        return {PackageEntry::folder("./"), PackageEntry::folder("./bin/"),
                PackageEntry::file("./bin/kestmor", std::move(program), 0755),
                PackageEntry::file("./share/icons/hicolor/32x32/apps/kestmor.png", "png")};
    }
    std::string current_target() { return fs::read_symlink(root / "current").string(); }
    std::vector<std::string> names_in(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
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
    EXPECT_EQ(layout.executable, fs::path("bin/kestmor"));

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
    ASSERT_TRUE(webshell::install_release_package_at(layout, package(good_tree()), "0.5.2"));
    EXPECT_EQ(current_target(), "versions/0.5.2");
    EXPECT_EQ(read(root / "current" / "bin" / "kestmor"), "new program");
    EXPECT_EQ(fs::status(root / "current" / "bin" / "kestmor").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
    EXPECT_EQ(read(root / "current" / "share/icons/hicolor/32x32/apps/kestmor.png"), "png");
    // The running version stays until the new one has started; nothing temporary is left.
    EXPECT_EQ(names_in(root / "versions"), (std::vector<std::string>{"0.5.1", "0.5.2"}));
    EXPECT_EQ(names_in(root), (std::vector<std::string>{"current", "versions"}));
}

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
    const auto whole = package(good_tree(std::string(200'000, 'k')));
    const auto cut = scratch.path() / "cut.tar.gz";
    fs::copy_file(whole, cut);
    fs::resize_file(cut, fs::file_size(whole) / 2);
    const auto not_archive = scratch.write("not-archive.tar.gz", "this is no archive");

    struct Case {
        const char* name;
        fs::path package;
        std::string version;
        webshell::PackageLimits limits;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"cut short", cut, "0.5.2", {}, "cut short"},
        {"not an archive", not_archive, "0.5.2", {}, "package"},
        {"missing", scratch.path() / "none.tar.gz", "0.5.2", {}, "cannot be opened"},
        {"too many bytes", whole, "0.5.2", {.max_total_bytes = 100'000}, "more than 100000 bytes"},
        {"too many entries", whole, "0.5.2", {.max_entries = 3}, "more than 3 entries"},
        {"version with a slash", whole, "../0.5.2", {}, "cannot name a folder"},
        {"hidden version", whole, ".0.5.2", {}, "cannot name a folder"},
        {"empty version", whole, "", {}, "cannot name a folder"},
        {"the running version", whole, "0.5.1", {}, "is the one running"},
    };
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

    EXPECT_EQ(webshell::current_version(layout), "0.5.1");
    ASSERT_TRUE(webshell::install_layout_of(fs::canonical(root / "current" / "bin" / "kestmor")));

    ASSERT_TRUE(webshell::install_release_package_at(layout, package(good_tree()), "0.5.2"));
    EXPECT_EQ(current_target(), "versions/0.5.2");
    EXPECT_EQ(read(root / "current" / "bin" / "kestmor"), "new program");
}

TEST_F(ReleaseInstall, TheNewVersionOnceStartedRemovesWhatItReplaced) {
    ASSERT_TRUE(webshell::install_release_package_at(layout, package(good_tree()), "0.5.2"));
    fs::create_directories(root / ".incoming-Zz99Yy");

    // The old process, still running, removes nothing: the new version has not started yet.
    webshell::remove_superseded_versions(layout);
    EXPECT_EQ(names_in(root / "versions"), (std::vector<std::string>{"0.5.1", "0.5.2"}));

    const auto started = webshell::install_layout_of(root / "versions" / "0.5.2" / "bin" / "kestmor");
    ASSERT_TRUE(started);
    webshell::remove_superseded_versions(*started);
    EXPECT_EQ(names_in(root / "versions"), std::vector<std::string>{"0.5.2"});
    EXPECT_EQ(names_in(root), (std::vector<std::string>{"current", "versions"}));
}

TEST(ProgramRestart, AProgramThatWasNotInstalledDoesNotRestart) {
    // The test binary lives in a build tree.
    const auto error = webshell::restart_program({"kestmor_unit_tests"});
    EXPECT_NE(error.find("cannot update itself"), std::string::npos) << error;
}

} // namespace
