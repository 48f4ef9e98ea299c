#pragma once

#include <optional>

namespace webshell {

enum class RunEventKind {
    // The loop runs and setup has finished.
    ready,
    // Someone asked the loop to end; the program may not keep it from ending.
    exit_requested,
    // The loop is ending; this is the last event.
    exit,
    // The user activated the running program again (a second launch without a link).
    reopen,
};

struct RunEvent {
    RunEventKind kind;
    // For exit_requested and exit: the status the process ends with.
    std::optional<int> exit_code;
};

} // namespace webshell
