#include "support/scratch_folder.h"
#include "webshell/linux/package_download_file.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
}

// A program killed between the download and the restart leaves its package behind; the next start removes
// it, but not the package that a download of another instance is still writing, nor files of other names.
TEST(PackageDownloadFile, AbandonedDownloadsAreRemovedAndRunningOnesKept) {
    test_support::ScratchFolder scratch{"kestmor-downloads"};
    const auto folder = scratch.path() / "updates";
    auto running = webshell::PackageDownloadFile::create(folder);
    ASSERT_TRUE(running) << running.error();
    const std::string bytes = "the first bytes";
    ASSERT_TRUE(running->write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    scratch.write("updates/package-Ab12Cd.tar.gz", std::string(100'000, 'p'));
    scratch.write("updates/package-Zz99Yy.tar.gz", "");
    scratch.write("updates/notes.txt", "not a download");

    webshell::remove_abandoned_downloads(folder);
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"notes.txt", running->path().filename().string()}));
    struct stat mode {};
    ASSERT_EQ(::stat(folder.c_str(), &mode), 0);
    EXPECT_EQ(mode.st_mode & 07777, 0700u);

    const auto path = running->path();
    { auto done = std::move(*running); }
    EXPECT_FALSE(fs::exists(path));

    // No folder yet: nothing to do, and nothing made.
    webshell::remove_abandoned_downloads(scratch.path() / "none");
    EXPECT_FALSE(fs::exists(scratch.path() / "none"));
}

// A clean-up may remove the name of a download that has just been made; the download goes on in the open
// file, which is all that the install reads.
TEST(PackageDownloadFile, ADownloadWhoseNameWasRemovedStillHoldsItsBytes) {
    test_support::ScratchFolder scratch{"kestmor-downloads"};
    auto download = webshell::PackageDownloadFile::create(scratch.path() / "updates");
    ASSERT_TRUE(download) << download.error();
    fs::remove(download->path());
    const std::string bytes = "package";
    ASSERT_TRUE(
        download->write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    char read_back[7] = {};
    ASSERT_EQ(::pread(download->descriptor(), read_back, sizeof read_back, 0), 7);
    EXPECT_EQ(std::string(read_back, 7), "package");
}

} // namespace
