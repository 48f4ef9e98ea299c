/*
 * Page commands around one screen capture, each of which first checks the calling window's label.
 * capture_begin hands the request to start_capture and answers later from its callback.
 * capture_take gives the origin window the shots a kept capture left in the shared state.
 * capture_done and capture_cancel, from the capture window only, end the capture with its shots
 * kept or dropped.
 */
#include "capture/capture_commands.h"

#include "capture/capture_session.h"
#include "shared/app_state.h"
#include "shared/internal_window.h"
#include "shared/window_labels.h"
#include "webshell/core/app.h"
#include "webshell/core/diagnostics.h"

#include <memory>

namespace kestmor {

void capture_begin(webshell::App& app, webshell::Window& caller, webshell::InvokeReply reply) {
    // Only the quick and Computer windows may start a capture.
    if (!is_internal_window(caller, {quick_label, computer_label})) {
        reply.reject("not allowed");
        return;
    }
    // The reply moves into the start's callback; a shared owner keeps the callback copyable.
    auto owned = std::make_shared<webshell::InvokeReply>(std::move(reply));
    start_capture(app, caller.label(), [owned](CaptureStart outcome) {
        if (outcome) {
            owned->resolve(nullptr);
            return;
        }
        // The pages drop the error: the origin window coming back is all the user sees of it.
        webshell::report("screen capture did not start: " + outcome.error());
        owned->reject(std::move(outcome.error()));
    });
}

webshell::InvokeResult capture_take(webshell::App& app, webshell::Window& caller) {
    nlohmann::ordered_json shots = nlohmann::ordered_json::array();
    // A refused caller gets an empty list rather than an error.
    if (!is_internal_window(caller, {quick_label, computer_label})) {
        return shots;
    }
    std::vector<std::string> taken;
    {
        auto state = app.state<SharedAppState>().lock();
        // Only the window that started the last capture gets them. The swap empties the shared
        // list, so each shot is handed out once, and the strings move into the reply after the
        // lock is let go.
        if (state->capture_origin == caller.label()) {
            taken.swap(state->ready_shots);
        }
    }
    for (auto& shot : taken) {
        shots.push_back(std::move(shot));
    }
    return shots;
}

webshell::InvokeResult capture_done(webshell::App& app, webshell::Window& caller) {
    // Any other caller is ignored and still gets null.
    if (is_internal_window(caller, capture_label)) {
        end_capture(app, CaptureShots::keep);
    }
    return nullptr;
}

webshell::InvokeResult capture_cancel(webshell::App& app, webshell::Window& caller) {
    if (is_internal_window(caller, capture_label)) {
        end_capture(app, CaptureShots::drop);
    }
    return nullptr;
}

} // namespace kestmor
