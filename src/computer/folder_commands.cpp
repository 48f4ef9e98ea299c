#include "computer/folder_commands.h"

#include "computer/folders_file.h"
#include "computer/picker_task.h"
#include "computer/project_folders.h"
#include "shared/internal_window.h"
#include "shared/is_german.h"
#include "shared/window_labels.h"
#include "webshell/core/app.h"
#include "webshell/core/diagnostics.h"

#include <algorithm>

namespace kestmor {

void computer_add_folder(webshell::App& app, const std::shared_ptr<webshell::Window>& caller,
                         webshell::InvokeReply reply) {
    if (!is_internal_window(*caller, computer_label)) {
        reply.reject("not allowed");
        return;
    }
    auto owned = std::make_shared<webshell::InvokeReply>(std::move(reply));
    pick_then(app, webshell::PickerKind::single_folder, caller, [owned](webshell::PickedPaths picked) {
        if (!picked || picked->empty()) {
            owned->resolve(nullptr);
            return;
        }
        auto entry = add_project_folder(picked->front(), current_ui_language());
        if (entry) {
            owned->resolve(std::move(*entry));
        } else {
            owned->reject(std::move(entry.error()));
        }
    });
}

webshell::InvokeResult computer_reveal(webshell::App& app, webshell::Window& caller, std::string folder) {
    if (!is_internal_window(caller, computer_label)) {
        return nullptr;
    }
    const auto folders = load_folders();
    if (std::ranges::find(folders, folder) == folders.end()) {
        return nullptr;
    }
    auto* opener = app.opener();
    if (!opener) {
        webshell::report("a folder cannot be opened: the application has no system opener");
        return nullptr;
    }
    opener->open_path(folder, [folder](const std::expected<void, std::string>& outcome) {
        if (!outcome) {
            webshell::report("the folder " + folder + " could not be opened: " + outcome.error());
        }
    });
    return nullptr;
}

} // namespace kestmor
