#include "lib/windows/capture_origins.h"

#include "computer/computer_window.h"
#include "lib/quick/quick_window.h"

namespace kestmor {

CaptureOrigins program_capture_origins() {
    // Binds the capture session's two callbacks to the quick window's show function and the
    // Computer window's opener.
    return {.show_quick_window = show_quick_window, .open_computer_window = open_computer_window};
}

} // namespace kestmor
