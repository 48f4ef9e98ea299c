#include "capture/capture_window.h"

#include "shared/window_labels.h"

namespace kestmor {

webshell::WindowSettings capture_window_settings() {
    webshell::WindowSettings settings;
    settings.label = std::string(capture_label);
    settings.page = webshell::WindowPage::app("capture.html");
    settings.title = "Kestmor";
    settings.visible = false;
    settings.resizable = false;
    settings.decorations = false;
    settings.always_on_top = true;
    settings.placement = webshell::WindowPlacement::exact;
    // Behind the frozen screen, which the window itself shows until the page draws it; black only where
    // neither has drawn.
    settings.background_colour = webshell::RgbColour{0, 0, 0};
    settings.file_drops = webshell::FileDrops::off;
    return settings;
}

} // namespace kestmor
