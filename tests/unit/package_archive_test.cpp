// What the package reader does with names a hostile packer chooses, and with a package whose name is
// pointed at another file once it is open.
#include "support/scratch_folder.h"
#include "support/test_package.h"
#include "webshell/linux/file_descriptor.h"
#include "webshell/linux/package_archive.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using test_support::PackageEntry;

class PackageArchive : public testing::Test {
protected:
    fs::path package(const std::vector<PackageEntry>& entries) {
        const auto path = scratch.path() / ("package-" + std::to_string(++packages) + ".tar.gz");
        test_support::write_package(path, entries);
        return path;
    }
    fs::path empty_folder() {
        const auto folder = scratch.path() / ("unpacked-" + std::to_string(++folders));
        fs::create_directories(folder);
        return folder;
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    test_support::ScratchFolder scratch{"kestmor-package"};
    int packages = 0;
    int folders = 0;
};

std::string deep_name(std::size_t bytes) {
    std::string name;
    while (name.size() + 2 <= bytes) {
        name += "a/";
    }
    return name + "x";
}

// Each step of the check costs more the longer a name is: a name of 900 kB with many components once took
// gigabytes and minutes before it was refused. The length is refused as the entry is read.
TEST_F(PackageArchive, RefusesLongNamesAndLinkTargetsAsTheyAreRead) {
    struct Case {
        const char* name;
        PackageEntry entry;
        std::string error;
    };
    const Case cases[] = {
        {"900 kB of components", PackageEntry::file(deep_name(900'000), "x"),
         "name is " + std::to_string(deep_name(900'000).size()) + " bytes long"},
        {"one byte over", PackageEntry::file(std::string(4097, 'n'), "x"), "name is 4097 bytes long"},
        {"long link target", PackageEntry::symlink("share/link", deep_name(900'000)), "target is more than"},
    };
    for (const auto& c : cases) {
        const auto unpacked =
            webshell::unpack_package(package({PackageEntry::folder("./"), c.entry}), empty_folder());
        ASSERT_FALSE(unpacked) << c.name;
        EXPECT_NE(unpacked.error().find(c.error), std::string::npos) << c.name << ": " << unpacked.error();
        EXPECT_LT(unpacked.error().size(), 300u) << c.name;
    }
    // A long name within the bound is not refused for its length.
    const auto folder = empty_folder();
    const auto long_path = std::string(200, 'd') + "/" + std::string(200, 'f');
    ASSERT_TRUE(webshell::unpack_package(package({PackageEntry::file(long_path, "ok")}), folder));
    EXPECT_EQ(read(folder / long_path), "ok");
}

// An error that names an entry is one diagnostic line however the entry is named.
TEST_F(PackageArchive, EntryNamesInErrorsAreQuotedAndEscaped) {
    const std::string forged = "bin/x\nkestmor: update installed\x1b[2K";
    struct Case {
        const char* name;
        std::vector<PackageEntry> entries;
        std::string shown;
    };
    const Case cases[] = {
        {"hard link",
         {PackageEntry::hardlink(forged, "bin/kestmor")},
         R"("bin/x\nkestmor: update installed\u001b[2K")"},
        {"device",
         {PackageEntry::of_kind(forged, PackageEntry::Kind::fifo)},
         R"("bin/x\nkestmor: update installed\u001b[2K")"},
        {"repeated", {PackageEntry::file("a\rb", "1"), PackageEntry::file("a\rb", "2")}, R"("a\rb" twice)"},
        {"link target", {PackageEntry::symlink("out", "../\n")}, R"("out" -> "../\n")"},
    };
    for (const auto& c : cases) {
        const auto unpacked = webshell::unpack_package(package(c.entries), empty_folder());
        ASSERT_FALSE(unpacked) << c.name;
        EXPECT_EQ(unpacked.error().find_first_of("\n\r\x1b"), std::string::npos) << c.name;
        EXPECT_NE(unpacked.error().find(c.shown), std::string::npos) << c.name << ": " << unpacked.error();
    }
}

// The updater verifies the file it downloaded through its open descriptor and unpacks through the same
// one: a file put in its place by name afterwards is not what gets unpacked.
TEST_F(PackageArchive, UnpacksTheOpenFileNotWhatItsNameLaterNames) {
    const auto verified = package({PackageEntry::file("bin/kestmor", "verified", 0755)});
    const auto other = package({PackageEntry::file("bin/kestmor", "swapped", 0755)});
    webshell::FileDescriptor open_package(::open(verified.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(open_package.is_open());
    fs::rename(other, verified);

    const auto folder = empty_folder();
    const auto unpacked = webshell::unpack_package(open_package.get(), folder);
    ASSERT_TRUE(unpacked) << unpacked.error();
    EXPECT_EQ(read(folder / "bin" / "kestmor"), "verified");
}

} // namespace
