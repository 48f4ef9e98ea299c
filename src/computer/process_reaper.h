#pragma once

#include "webshell/linux/child_process.h"

#include <chrono>

namespace kestmor {

// Kills the child and every process of its group at once (SIGKILL) and hands it to one reaper thread, which
// waits for its end; so the caller, which may hold the session registry or be the UI thread, never waits for
// a process to go.
void kill_and_reap_in_background(webshell::ChildProcess child);

// Waits until the reaper has collected every child handed to it so far, or the deadline passes; answers
// whether it has.
bool wait_until_all_reaped(std::chrono::steady_clock::time_point deadline);

} // namespace kestmor
