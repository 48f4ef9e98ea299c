#pragma once

#include "webshell/core/invoke.h"

#include <memory>
#include <string>

namespace kestmor {

// The Computer page's commands on the saved folder list: adding a folder through the folder picker and
// opening a listed folder.

// Opens the folder picker on the caller and answers the entry that the chosen folder was stored as, null
// when the picker was cancelled, or the whole-drive error; a refused caller gets "not allowed". Nothing
// waits while the picker is open: the answer comes from a runtime task once the user is done.
void computer_add_folder(webshell::App& app, const std::shared_ptr<webshell::Window>& caller,
                         webshell::InvokeReply reply);

// Opens a listed folder with the desktop's default application for it (its file manager); a folder that is
// not listed, or a refused caller, opens nothing. Answers null in every case.
webshell::InvokeResult computer_reveal(webshell::App& app, webshell::Window& caller, std::string folder);

} // namespace kestmor
