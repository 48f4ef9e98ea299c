#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

// A fresh folder under the temporary directory, removed with everything in it at the end of the test.
class ScratchFolder {
public:
    explicit ScratchFolder(std::string_view prefix)
        : m_path(std::filesystem::temp_directory_path() /
                 (std::string(prefix) + "-" + std::to_string(std::random_device{}()))) {
        std::filesystem::create_directories(m_path);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

    // Writes `contents` to the relative path, making its folders, and returns the full path.
    std::filesystem::path write(const std::filesystem::path& relative, std::string_view contents) const {
        const auto full = m_path / relative;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream(full, std::ios::binary) << contents;
        return full;
    }

    // A /bin/sh script with `body` after its first line, executable by its owner.
    std::filesystem::path script(const std::filesystem::path& relative, std::string_view body) const {
        const auto full = write(relative, "#!/bin/sh\n" + std::string(body) + "\n");
        std::filesystem::permissions(full, std::filesystem::perms::owner_all);
        return full;
    }

private:
    std::filesystem::path m_path;
};

// Puts the named environment variables back as they were when it was made.
class SavedEnvironment {
public:
    explicit SavedEnvironment(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~SavedEnvironment() {
        for (const auto& [name, value] : m_saved) {
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
        }
    }
    SavedEnvironment(const SavedEnvironment&) = delete;
    SavedEnvironment& operator=(const SavedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

} // namespace test_support
