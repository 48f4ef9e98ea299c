#include "capture/capture_picture_commands.h"

#include "capture/capture_frame.h"
#include "capture/encoding/crop_region.h"
#include "capture/encoding/rgba_view.h"
#include "capture/encoding/shot_encoder.h"
#include "shared/app_state.h"
#include "shared/data_url.h"
#include "shared/internal_window.h"
#include "shared/window_labels.h"
#include "webshell/core/app.h"

namespace kestmor {
namespace {

// A capture holds at most this many shots; a finish beyond it cuts nothing.
constexpr std::size_t max_session_shots = 8;

std::size_t session_shot_count(webshell::App& app) {
    return app.state<SharedAppState>().lock()->session_shots.size();
}

// The shot of the region, encoded while the frame is held so that no end of the capture can release it
// under the crop.
std::expected<std::string, std::string> cut_shot(double x0, double y0, double x1, double y1) {
    const auto frame = lock_capture_frame();
    if (!*frame) {
        return std::unexpected("no capture");
    }
    const CaptureFrame& pixels = **frame;
    const PixelRect region = crop_region(x0, y0, x1, y1, pixels.width, pixels.height);
    if (region.width < min_shot_side || region.height < min_shot_side) {
        return std::unexpected("too small");
    }
    auto encoded = encode_shot(view_of(pixels, region));
    if (!encoded) {
        return std::unexpected(std::move(encoded.error()));
    }
    return data_url(encoded->mime, encoded->bytes);
}

} // namespace

webshell::InvokeResult capture_image(webshell::App&, webshell::Window& caller) {
    if (!is_internal_window(caller, capture_label)) {
        return std::unexpected("not allowed");
    }
    const auto frame = lock_capture_frame();
    if (!*frame) {
        return std::unexpected("no capture");
    }
    const CaptureFrame& pixels = **frame;
    auto encoded = encode_screen(view_of(pixels));
    if (!encoded) {
        return std::unexpected(std::move(encoded.error()));
    }
    return data_url(encoded->mime, encoded->bytes);
}

webshell::InvokeResult capture_finish(webshell::App& app, webshell::Window& caller, double x0, double y0,
                                      double x1, double y1) {
    if (!is_internal_window(caller, capture_label)) {
        return std::unexpected("not allowed");
    }
    if (const auto held = session_shot_count(app); held >= max_session_shots) {
        return held;
    }
    auto shot = cut_shot(x0, y0, x1, y1);
    if (!shot) {
        return std::unexpected(std::move(shot.error()));
    }
    auto state = app.state<SharedAppState>().lock();
    // Another finish may have added a shot meanwhile: the count is checked again under this hold.
    if (state->session_shots.size() < max_session_shots) {
        state->session_shots.push_back(std::move(*shot));
    }
    return state->session_shots.size();
}

} // namespace kestmor
