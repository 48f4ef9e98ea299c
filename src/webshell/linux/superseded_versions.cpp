#include "webshell/linux/superseded_versions.h"

#include "webshell/core/diagnostics.h"
#include "webshell/linux/install_lock.h"
#include "webshell/linux/process_info.h"

#include <set>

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

// The version folders that a running process of this user executes from: another instance on another
// display may still run a version that this one has replaced.
std::set<std::string> versions_in_use(const InstallLayout& layout) {
    std::error_code error;
    auto versions = std::filesystem::weakly_canonical(layout.versions(), error);
    if (error) {
        versions = layout.versions();
    }
    std::set<std::string> in_use;
    for (const auto& executable : running_executables_of_this_user()) {
        const auto inside = executable.lexically_relative(versions);
        if (!inside.empty() && *inside.begin() != ".." && *inside.begin() != ".") {
            in_use.insert(inside.begin()->string());
        }
    }
    return in_use;
}

} // namespace

void remove_superseded_versions(const InstallLayout& layout) {
    // An instance that installs holds the lock; its work goes first, and the next start cleans up.
    const auto lock = InstallLock::take(layout.root, std::chrono::milliseconds(0));
    if (!lock) {
        return;
    }
    const auto current = current_version(layout);
    if (!current || *current != layout.running_version) {
        return;
    }
    const auto in_use = versions_in_use(layout);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(layout.versions(), error)) {
        const auto name = entry.path().filename().string();
        if (name != *current && !in_use.contains(name)) {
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
