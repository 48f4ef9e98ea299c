/*
 * Implements the Computer page's two folder commands, each of which first checks that the caller
 * is the internal Computer window. Adding opens a folder picker and adds the choice to the saved
 * list on the folder list's own queue. Opening looks up a listed entry's real bytes and hands them
 * to the system opener. Neither command keeps the UI thread waiting for the user or for the disk.
 */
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
    // The reply must outlive this call and be reached from the picker's callback and then from the
    // queued change, so it is moved into a shared pointer that both capture.
    auto owned = std::make_shared<webshell::InvokeReply>(std::move(reply));
    pick_then(app, webshell::PickerKind::single_folder, caller, [owned](webshell::PickedPaths picked) {
        if (!picked || picked->empty()) {
            owned->resolve(nullptr);
            return;
        }
        // The UI language is read when the change is queued, not when it later runs on the folder
        // list's thread.
        auto queued =
            queue_folder_list_change([owned, chosen = picked->front(), language = current_ui_language()] {
                owned->answer(entry_result(add_project_folder(chosen, language)));
            });
        // A change the queue cannot take is dropped unrun together with its copy of `owned`, so
        // the reply is rejected here instead.
        if (!queued) {
            webshell::report("cannot add the chosen folder: " + queued.error());
            owned->reject(queued.error());
        }
    });
}

webshell::InvokeResult computer_reveal(webshell::App& app, webshell::Window& caller, std::string folder) {
    if (!is_internal_window(caller, computer_label)) {
        return nullptr;
    }
    // Only entries in the saved list can be opened; any other text from the page answers null just
    // as success does.
    auto path = listed_folder_path(folder);
    if (!path) {
        return nullptr;
    }
    auto* opener = app.opener();
    if (!opener) {
        webshell::report("a folder cannot be opened: the application has no system opener");
        return nullptr;
    }
    // The command has already answered null by the time this runs, so a failure to open is only
    // reported.
    opener->open_path(std::move(*path), [folder](const std::expected<void, std::string>& outcome) {
        if (!outcome) {
            webshell::report("the folder " + folder + " could not be opened: " + outcome.error());
        }
    });
    return nullptr;
}

} // namespace kestmor
