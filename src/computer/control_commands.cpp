#include "computer/control_commands.h"

#include "computer/commands_in_progress.h"
#include "shared/internal_window.h"
#include "shared/window_labels.h"

namespace kestmor {

webshell::InvokeResult computer_state(webshell::App&, webshell::Window& caller, std::optional<std::string>) {
    return not_yet_available(caller, Refusal::null);
}

webshell::InvokeResult computer_stop(webshell::App&, webshell::Window& caller, std::string) {
    return not_yet_available(caller, Refusal::null);
}

webshell::InvokeResult computer_remove_folder(webshell::App&, webshell::Window& caller, std::string) {
    return not_yet_available(caller, Refusal::null);
}

webshell::InvokeResult computer_open(webshell::App&, webshell::Window& caller, std::string) {
    return not_yet_available(caller, Refusal::null);
}

} // namespace kestmor
