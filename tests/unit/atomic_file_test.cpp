/*
 * Tests write_file_atomically and read_whole_file in a fresh temporary folder that each test gets
 * from SetUp and loses in TearDown. A write must replace the file whole, create missing parent
 * folders, give the file its requested mode cut by the umask, and leave no other entry behind. A
 * failed write must keep the old content and report the failing step as the error's prefix. A read
 * must tell a missing file, returned as an empty optional, from an unreadable one, returned as an
 * error.
 */
#include "webshell/linux/atomic_file.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>

namespace {

class AtomicFile : public testing::Test {
protected:
    void SetUp() override {
        // A random number in the name gives separate runs of the suite separate folders.
        folder = std::filesystem::temp_directory_path() /
                 ("atomic-file-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::size_t entries() const {
        // A directory_iterator counted to its default end gives only the folder's direct entries,
        // not nested ones.
        return std::size_t(std::distance(std::filesystem::directory_iterator(folder), {}));
    }

    std::filesystem::path folder;
};

TEST_F(AtomicFile, ReplacesTheFileWholeAndLeavesNothingElse) {
    const auto file = folder / "nested" / "state.json";
    // "nested" does not exist yet, so this first write must create it.
    ASSERT_TRUE(webshell::write_file_atomically(file, "first"));
    ASSERT_TRUE(webshell::write_file_atomically(file, std::string(100000, 'x')));
    EXPECT_EQ(webshell::read_whole_file(file).value(), std::string(100000, 'x'));
    EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms(0644));
    // Exactly one entry in "nested" means nothing besides the file remains after the replace.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "nested"), {}), 1);
}

// The mode is the one asked for cut by the file-creation mask, as for a file that open makes.
TEST_F(AtomicFile, TheFileGetsItsModeCutByTheUmask) {
    const struct {
        mode_t umask;
        std::filesystem::perms asked;
        std::filesystem::perms given;
    } cases[] = {
        {022, std::filesystem::perms(0666), std::filesystem::perms(0644)},
        {0, std::filesystem::perms(0666), std::filesystem::perms(0666)},
        {077, std::filesystem::perms(0666), std::filesystem::perms(0600)},
        {002, std::filesystem::perms(0644), std::filesystem::perms(0644)},
    };
    // The umask is process-wide, so the loop starts from a known mask and the earlier one is
    // restored afterwards; for example, 0666 under 077 gives 0600.
    const mode_t previous = ::umask(022);
    for (const auto& [mask, asked, given] : cases) {
        ::umask(mask);
        const auto file = folder / "state.json";
        ASSERT_TRUE(webshell::write_file_atomically(file, "x", asked));
        EXPECT_EQ(std::filesystem::status(file).permissions(), given) << std::oct << mask;
    }
    ::umask(previous);
}

TEST_F(AtomicFile, AFailedWriteKeepsTheOldFileAndSaysWhichStepFailed) {
    // A folder where the file should go cannot be renamed over.
    const auto blocked = folder / "blocked";
    std::filesystem::create_directories(blocked / "inside");
    // The path names a non-empty folder, so the write fails at the rename step and the folder
    // keeps its contents.
    const auto renamed = webshell::write_file_atomically(blocked, "new");
    ASSERT_FALSE(renamed);
    EXPECT_TRUE(renamed.error().starts_with("rename: ")) << renamed.error();
    EXPECT_TRUE(std::filesystem::is_directory(blocked / "inside"));
    EXPECT_EQ(entries(), 1u) << "the temporary file is left behind";

    // A file in the way of the folder.
    std::ofstream(folder / "plain") << "old";
    // "plain" is a regular file and cannot become a parent folder, so the write fails and the old
    // text stays.
    const auto no_folder = webshell::write_file_atomically(folder / "plain" / "state.json", "new");
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(webshell::read_whole_file(folder / "plain").value(), "old");
}

TEST_F(AtomicFile, ReadingTellsAMissingFileFromAnUnreadableOne) {
    EXPECT_EQ(webshell::read_whole_file(folder / "missing").value(), std::nullopt);
    // A path that runs through a missing folder also counts as missing, not as an error.
    EXPECT_EQ(webshell::read_whole_file(folder / "missing" / "below").value(), std::nullopt);
    // A folder exists but cannot be read as a file, so the result is an error prefixed "read: ".
    const auto folder_as_file = webshell::read_whole_file(folder);
    ASSERT_FALSE(folder_as_file);
    EXPECT_TRUE(folder_as_file.error().starts_with("read: ")) << folder_as_file.error();
}

} // namespace
