// The update package's checker on any archive (a tar, compressed or not): whatever it accepts or refuses,
// nothing lands outside the folder it unpacks into, no link there leads out of it, and nothing unpacked is
// set-id or writable by others.
#include "fuzz_check.h"
#include "webshell/linux/package_archive.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// Small bounds keep each run short; the checks on them are the same as on the real ones.
constexpr webshell::PackageLimits limits{.max_total_bytes = 1 << 20, .max_entries = 500};

// A fresh folder for each input, removed after it (libFuzzer ends the process without running exit
// handlers): the package and the unpacking folder lie in it, and nothing else may.
fs::path make_work_folder() {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string name = (base / "kestmor-package-fuzz-XXXXXX").string();
    FUZZ_CHECK(::mkdtemp(name.data()) != nullptr);
    return fs::path(name);
}

bool is_within(const fs::path& path, const fs::path& folder) {
    const auto relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

// Every entry under `folder`: a link must lead to a place inside it (followed through links on disk), and
// nothing else may be set-id or writable by others.
void check_unpacked(const fs::path& folder) {
    std::error_code error;
    const fs::path real_folder = fs::canonical(folder);
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it);
         it.increment(error)) {
        const auto status = it->symlink_status();
        if (fs::is_symlink(status)) {
            const fs::path target =
                fs::weakly_canonical(it->path().parent_path() / fs::read_symlink(it->path()));
            FUZZ_CHECK(target == real_folder || is_within(target, real_folder));
            continue;
        }
        struct stat info {};
        FUZZ_CHECK(::lstat(it->path().c_str(), &info) == 0);
        FUZZ_CHECK((info.st_mode & (S_ISUID | S_ISGID | S_IWOTH)) == 0);
    }
    FUZZ_CHECK(!error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path work = make_work_folder();
    const fs::path package = work / "package.tar.gz";
    const fs::path folder = work / "unpacked";
    {
        std::ofstream file(package, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        FUZZ_CHECK(file.good());
    }
    fs::create_directory(folder);

    (void)webshell::unpack_package(package, folder, limits);

    for (const auto& entry : fs::directory_iterator(work)) {
        FUZZ_CHECK(entry.path() == package || entry.path() == folder);
    }
    FUZZ_CHECK(fs::is_directory(fs::symlink_status(folder)));
    check_unpacked(folder);
    // Links are removed, never followed.
    fs::remove_all(work);
    return 0;
}
