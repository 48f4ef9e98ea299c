#include "computer/folder_commands.h"

#include "computer/commands_in_progress.h"
#include "shared/internal_window.h"
#include "shared/window_labels.h"

namespace kestmor {

webshell::InvokeResult computer_add_folder(webshell::App&, webshell::Window& caller) {
    return not_yet_available(caller, Refusal::not_allowed);
}

webshell::InvokeResult computer_reveal(webshell::App&, webshell::Window& caller, std::string) {
    return not_yet_available(caller, Refusal::null);
}

} // namespace kestmor
