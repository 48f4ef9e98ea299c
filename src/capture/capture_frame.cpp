/*
 * The process-wide frame slot, a function-local static built on first use.
 */
#include "capture/capture_frame.h"

namespace kestmor {

CaptureFrameSlot& capture_frame_slot() {
    static CaptureFrameSlot slot;
    return slot;
}

} // namespace kestmor
