#include "computer/computer_window.h"

#include "computer/computer_navigation.h"
#include "shared/window_labels.h"
#include "webshell/core/app.h"
#include "webshell/core/diagnostics.h"

namespace kestmor {
namespace {

void bring_forward(webshell::Window& window) {
    (void)window.unminimize();
    (void)window.show();
    (void)window.focus();
}

void show_or_create(webshell::App& app) {
    if (const auto window = app.window(computer_label)) {
        bring_forward(*window);
        return;
    }
    const auto created = app.create_window(computer_window_settings());
    if (!created) {
        webshell::report("the Computer window could not be opened: " + created.error());
        return;
    }
    (void)(*created)->focus();
}

} // namespace

webshell::WindowSettings computer_window_settings() {
    webshell::WindowSettings settings;
    settings.label = computer_label;
    settings.page = webshell::WindowPage::app("computer.html");
    settings.title = "Kestmor Computer";
    settings.inner_size = {1120, 780};
    settings.min_inner_size = webshell::LogicalSize{720, 480};
    // The page's own background from the first frame, so that the window never opens on a light flash.
    settings.background_colour = computer_page_background;
    settings.navigation_handler = [](const webshell::Navigation& navigation) {
        return computer_navigation_filter(navigation.url);
    };
    return settings;
}

void open_computer_window(webshell::App& app) {
    // Two requests from different threads must not both find no window and both build one.
    const auto ran = app.main_thread().call<bool>([&app]() -> std::expected<bool, std::string> {
        show_or_create(app);
        return true;
    });
    if (!ran) {
        webshell::report("the Computer window could not be opened: " + ran.error());
    }
}

} // namespace kestmor
