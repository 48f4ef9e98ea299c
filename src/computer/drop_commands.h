#pragma once

#include "webshell/core/invoke.h"

#include <memory>
#include <string>

namespace kestmor {

// The Computer page's commands on files that the user dropped on the window or picked. Only the paths of
// the latest drop or pick are accepted, named by their display form; a refused caller gets "not allowed".

// The dropped file's content: a picture as its data URL, a text as it is, or why it is skipped.
webshell::InvokeResult computer_read_dropped(webshell::App& app, webshell::Window& caller, std::string path);

// Adds a dropped folder (a link to one adds its target) to the project-folder list and answers its entry.
// The path is looked up at once; the folder is examined and the list saved in turn with the list's other
// changes, away from the UI thread, which the answer comes from.
void computer_add_dropped_folder(webshell::App& app, const std::shared_ptr<webshell::Window>& caller,
                                 std::string path, webshell::InvokeReply reply);

// Opens the several-files picker on the caller and answers the chosen files' items, which then replace the
// dropped paths; a cancelled picker answers an empty list and keeps them. Nothing waits while the picker is
// open: the answer comes from a runtime task once the user is done.
void computer_pick_files(webshell::App& app, const std::shared_ptr<webshell::Window>& caller,
                         webshell::InvokeReply reply);

} // namespace kestmor
