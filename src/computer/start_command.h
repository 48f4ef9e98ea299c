#pragma once

#include "webshell/core/invoke.h"

#include <memory>
#include <optional>
#include <string>

namespace kestmor {

// The Computer page's command that starts (or restarts) a folder's agent. It returns at once: the steps,
// the login shell's probe and node's version query among them, run on one start thread of their own, one
// start after the other, so that two starts never overlap and neither the UI thread nor the async runtime
// waits for them. `reply` answers true (started), false (the agent runs and no restart was asked for) or an
// error text. A stop or removal of the folder, or the end of the program, that comes while the start is
// under way wins: the start ends at once, its login shell or node killed, starts no agent and answers an
// error text that says it was stopped. The caller is checked in the call, which runs on the UI thread.
void computer_start(webshell::App& app, std::shared_ptr<webshell::Window> caller, std::string folder,
                    std::optional<bool> restart, webshell::InvokeReply reply);

} // namespace kestmor
