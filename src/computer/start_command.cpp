#include "computer/start_command.h"

#include "computer/commands_in_progress.h"
#include "shared/internal_window.h"
#include "shared/window_labels.h"

namespace kestmor {

webshell::InvokeResult computer_start(webshell::App&, webshell::Window& caller, std::string,
                                      std::optional<bool>) {
    return not_yet_available(caller, Refusal::not_allowed);
}

} // namespace kestmor
