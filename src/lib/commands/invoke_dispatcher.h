#pragma once

#include "webshell/core/invoke.h"

namespace kestmor {

// The program's command handler: matches one of its 24 commands by exact name, reads the arguments, runs
// the body and answers the call. The commands that wait on the user or the screen take the whole call into
// a task and answer from there. Answers false, leaving the call unanswered, for any other name.
bool invoke_dispatcher(webshell::App& app, webshell::Invocation& call);

} // namespace kestmor
