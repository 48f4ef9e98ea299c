#pragma once

#include "webshell/core/rgba_image.h"
#include "webshell/core/synchronized.h"

#include <optional>

namespace kestmor {

// The frozen screen of one display: RGBA rows without padding.
using CaptureFrame = webshell::RgbaImage;

// The frame of the running capture, one for the whole process: a capture puts it in, its end empties it, and
// the capture page's picture and shots are read from it. Held raw and once (a 5K screen takes 59 MB), so it
// is moved in, never copied.
using CaptureFrameSlot = webshell::Synchronized<std::optional<CaptureFrame>>;

CaptureFrameSlot& capture_frame_slot();

inline CaptureFrameSlot::Locked lock_capture_frame() {
    return capture_frame_slot().lock();
}

} // namespace kestmor
