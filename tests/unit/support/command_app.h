#pragma once

#include "config/app_context.h"
#include "support/app_fixture.h"

#include <memory>
#include <string>

namespace fake {

inline constexpr const char* test_service_origin = "https://kestmor.test";

// Every window of the program, each on the page it shows in normal use: the main window on the service's
// chat, the others on their local pages. The service origin is the test origin.
inline std::unique_ptr<FakeApp> make_command_app() {
    auto app = make_program_app();
    auto constants = kestmor::compiled_in_constants();
    constants.service_origin = test_service_origin;
    app->manage(kestmor::build_context({}, constants));
    app->fake_window("main")->current_url = std::string(test_service_origin) + "/chat";
    app->fake_window("quick")->current_url = "app://localhost/quick.html";
    for (const char* label : {"computer", "capture"}) {
        webshell::WindowSettings settings;
        settings.label = label;
        app->add_window(settings).current_url = std::string("app://localhost/") + label + ".html";
    }
    return app;
}

} // namespace fake
