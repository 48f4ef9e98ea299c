#include "computer/send_command.h"

#include "computer/commands_in_progress.h"
#include "shared/internal_window.h"
#include "shared/window_labels.h"

namespace kestmor {

webshell::InvokeResult computer_send(webshell::App&, webshell::Window& caller, std::string, nlohmann::json) {
    return not_yet_available(caller, Refusal::not_allowed);
}

} // namespace kestmor
