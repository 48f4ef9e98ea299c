#pragma once

#include "webshell/core/diagnostics.h"

namespace webshell::gtk {

// Runs the program's code from a GLib callback or signal handler: nothing may unwind through GLib, so an
// exception that gets this far ends here, with a line on standard error.
template <class Job>
void guarded(Job&& job) {
    try {
        job();
    } catch (...) {
        report("an event handler failed: " + current_exception_text());
    }
}

} // namespace webshell::gtk
