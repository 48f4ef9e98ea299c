#pragma once

namespace webshell::gtk {

// Runs the program's code from a GLib callback or signal handler: nothing may unwind through GLib, so an
// exception that gets this far is dropped.
template <class Job>
void guarded(Job&& job) {
    try {
        job();
    } catch (...) {
    }
}

} // namespace webshell::gtk
