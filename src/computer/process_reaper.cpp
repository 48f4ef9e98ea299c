#include "computer/process_reaper.h"

#include "computer/serial_queue.h"
#include "webshell/core/diagnostics.h"
#include "webshell/core/never_destroyed.h"

namespace kestmor {
namespace {

SerialQueue& reaper() {
    // Never destroyed: a start that ends as the program ends may still hand a child over.
    static webshell::NeverDestroyed<SerialQueue> queue;
    return queue.get();
}

} // namespace

void kill_and_reap_in_background(webshell::ChildProcess child) {
    // The group goes also when the child itself has ended: what it started must not outlive its session.
    child.kill();
    if (child.exit()) {
        // Its end has been seen: reaping it here takes no wait.
        return;
    }
    auto posted = reaper().post([child = std::move(child)]() mutable {
        if (const auto ended = child.wait(); !ended) {
            webshell::report("cannot wait for the killed process " + std::to_string(child.id()) + ": " +
                             ended.error());
        }
    });
    if (!posted) {
        // The child went with the dropped job, whose owner reaped it in this thread.
        webshell::report("killed process reaped in place: " + posted.error());
    }
}

bool wait_until_all_reaped(std::chrono::steady_clock::time_point deadline) {
    return reaper().wait_until_idle(deadline);
}

} // namespace kestmor
