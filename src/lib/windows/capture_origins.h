#pragma once

#include "capture/capture_session.h"

namespace kestmor {

// The windows a capture returns to, as the desktop shell shows them.
CaptureOrigins program_capture_origins();

} // namespace kestmor
