#pragma once

#include "lib/windows/capture_origins.h"
#include "lib/windows/window_settings.h"
#include "shared/app_state.h"
#include "support/fake_shell.h"

#include <gtest/gtest.h>

namespace fake {

// A fake application as setup leaves it: AppState registered, the main window visible and the quick window
// hidden.
inline std::unique_ptr<FakeApp> make_program_app() {
    webshell::AppParts parts;
    parts.state = std::make_unique<webshell::StateRegistry>();
    parts.state->emplace<kestmor::SharedAppState>();
    parts.state->emplace<kestmor::CaptureOrigins>(kestmor::program_capture_origins());
    parts.services.emplace_back(webshell::OpenerService{});
    parts.services.emplace_back(webshell::NotificationService{});
    auto app = make_app(std::move(parts));
    app->add_window(kestmor::main_window_settings("index.html", kestmor::StartVisibility::visible,
                                                  "https://kestmor.test", {}, {}));
    app->add_window(kestmor::quick_window_settings(false));
    return app;
}

// Where a window call is made from: the main thread itself, or a worker that must be carried over.
enum class Caller { main_thread, worker };

inline std::string caller_name(const testing::TestParamInfo<Caller>& info) {
    return info.param == Caller::main_thread ? "MainThread" : "Worker";
}

// Runs `job` from the given caller, the main thread pumping while a worker waits.
template <class Job>
void call_from(FakeApp& app, Caller caller, Job job) {
    if (caller == Caller::main_thread) {
        job();
    } else {
        app.on_worker(std::move(job));
    }
}

} // namespace fake
