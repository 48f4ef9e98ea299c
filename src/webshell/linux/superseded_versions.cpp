#include "webshell/linux/superseded_versions.h"

#include "webshell/core/diagnostics.h"

namespace webshell {
namespace {

void remove_tree(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error) {
        report("cannot remove " + path.string() + ": " + error.message());
    }
}

bool is_leftover(const std::string& name) {
    return name.starts_with(".incoming-") || name.starts_with(".current-");
}

} // namespace

void remove_superseded_versions(const InstallLayout& layout) {
    const auto current = current_version(layout);
    if (!current || *current != layout.running_version) {
        return;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(layout.versions(), error)) {
        if (entry.path().filename() != *current) {
            remove_tree(entry.path());
        }
    }
    for (const auto& entry : std::filesystem::directory_iterator(layout.root, error)) {
        if (is_leftover(entry.path().filename().string())) {
            remove_tree(entry.path());
        }
    }
}

void remove_superseded_versions_of_running_program() {
    if (const auto layout = running_install_layout()) {
        remove_superseded_versions(*layout);
    }
}

} // namespace webshell
