#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// One entry of a test package, as a hostile or careless packer might write it.
struct PackageEntry {
    enum class Kind { file, folder, symlink, hardlink, char_device, fifo };
    std::string path;
    Kind kind = Kind::file;
    std::string contents;
    // The target of a symlink or a hard link.
    std::string link;
    int mode = 0644;

    static PackageEntry file(std::string path, std::string contents, int mode = 0644) {
        return {std::move(path), Kind::file, std::move(contents), {}, mode};
    }
    static PackageEntry folder(std::string path) { return {std::move(path), Kind::folder, {}, {}, 0755}; }
    static PackageEntry symlink(std::string path, std::string target) {
        return {std::move(path), Kind::symlink, {}, std::move(target), 0777};
    }
    static PackageEntry hardlink(std::string path, std::string target) {
        return {std::move(path), Kind::hardlink, {}, std::move(target), 0644};
    }
    static PackageEntry of_kind(std::string path, Kind kind) { return {std::move(path), kind, {}, {}, 0644}; }
};

// Writes a gzip-compressed tar archive with exactly these entries, in this order.
void write_package(const std::filesystem::path& package, const std::vector<PackageEntry>& entries);

} // namespace test_support
