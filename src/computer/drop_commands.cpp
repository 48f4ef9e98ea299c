/*
 * Implements the Computer page's drop and pick commands. Each command first checks that the caller
 * is the internal Computer window; the read and add commands then look up the given display path
 * among the paths of the latest drop or pick. Reading answers at once. Adding a folder moves the
 * folder check and the list change onto the folder-list queue. Picking answers from the picker's
 * callback.
 */
#include "computer/drop_commands.h"

#include "computer/dropped_file_reading.h"
#include "computer/dropped_paths.h"
#include "computer/picker_task.h"
#include "computer/project_folders.h"
#include "shared/internal_window.h"
#include "shared/is_german.h"
#include "shared/window_labels.h"
#include "webshell/core/diagnostics.h"

#include <algorithm>
#include <sys/stat.h>

namespace kestmor {
namespace {

// stat follows symbolic links, so a link to a folder counts as a folder, and any stat failure
// counts as not a folder.
bool is_folder(const std::filesystem::path& path) {
    struct stat metadata {};
    return ::stat(path.c_str(), &metadata) == 0 && S_ISDIR(metadata.st_mode);
}

} // namespace

webshell::InvokeResult computer_read_dropped(webshell::App&, webshell::Window& caller, std::string path) {
    if (!is_internal_window(caller, computer_label)) {
        return std::unexpected("not allowed");
    }
    const auto stored = find_dropped(path);
    if (!stored) {
        return std::unexpected("not dropped");
    }
    return read_dropped_file(*stored);
}

void computer_add_dropped_folder(webshell::App&, const std::shared_ptr<webshell::Window>& caller,
                                 std::string path, webshell::InvokeReply reply) {
    if (!is_internal_window(*caller, computer_label)) {
        reply.reject("not allowed");
        return;
    }
    // Looked up now: a later drop replaces the paths that this call was made for.
    auto stored = find_dropped(path);
    if (!stored) {
        reply.reject("not dropped");
        return;
    }
    // The reply moves into a shared_ptr so that both the queued task and the failure path below
    // can reach it.
    auto owned = std::make_shared<webshell::InvokeReply>(std::move(reply));
    // The language is read now, on the calling thread, and carried into the task.
    const auto language = current_ui_language();
    auto queued = queue_folder_list_change([owned, stored = std::move(*stored), language] {
        if (!is_folder(stored)) {
            owned->reject("not a folder");
            return;
        }
        owned->answer(entry_result(add_project_folder(stored, language)));
    });
    // When queuing fails the task never runs, so the reply is rejected here rather than left
    // unanswered.
    if (!queued) {
        webshell::report("cannot add a dropped folder: " + queued.error());
        owned->reject(queued.error());
    }
}

void computer_pick_files(webshell::App& app, const std::shared_ptr<webshell::Window>& caller,
                         webshell::InvokeReply reply) {
    if (!is_internal_window(*caller, computer_label)) {
        reply.reject("not allowed");
        return;
    }
    auto owned = std::make_shared<webshell::InvokeReply>(std::move(reply));
    pick_then(app, webshell::PickerKind::several_files, caller, [owned](webshell::PickedPaths picked) {
        if (!picked) {
            owned->resolve(nlohmann::ordered_json::array());
            return;
        }
        // Only local files can be read; the picker names no other kind, but the rule holds whatever it gives.
        std::erase_if(*picked, [](const std::filesystem::path& path) { return !path.is_absolute(); });
        owned->resolve(dropped_items_value(remember_dropped(std::move(*picked))));
    });
}

} // namespace kestmor
