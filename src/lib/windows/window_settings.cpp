/*
 * Builds the window settings for the main window and the quick-ask popup from fixed labels, sizes,
 * colours and pages.
 */
#include "lib/windows/window_settings.h"

#include "lib/language/ui_text.h"
#include "lib/windows/failed_load_page.h"
#include "shared/window_labels.h"

namespace kestmor {

webshell::WindowSettings main_window_settings(std::string page, StartVisibility visibility,
                                              std::string_view service_origin,
                                              webshell::NavigationHandler navigation_handler,
                                              webshell::NewWindowHandler new_window_handler) {
    webshell::WindowSettings settings;
    settings.label = main_label;
    settings.page = webshell::WindowPage::app(std::move(page));
    settings.title = "Kestmor";
    settings.inner_size = {1200, 820};
    settings.min_inner_size = webshell::LogicalSize{400, 560};
    settings.visible = visibility == StartVisibility::visible;
    // This window does not take dropped files.
    settings.file_drops = webshell::FileDrops::off;
    settings.zoom_hotkeys = true;
    settings.background_colour = start_page_background;
    settings.navigation_handler = std::move(navigation_handler);
    settings.new_window_handler = std::move(new_window_handler);
    // The origin is copied into an owned string because the handler runs long after this call
    // returns. A failed load of that origin becomes the start page; any other failure gives no
    // page, so the engine's error page stays.
    settings.load_failed_handler =
        [origin = std::string(service_origin)](
            const webshell::FailedLoad& failed) -> std::optional<webshell::WindowPage> {
        if (auto start_page = start_page_after_failed_load(failed, origin)) {
            return webshell::WindowPage::app(std::move(*start_page));
        }
        return std::nullopt;
    };
    return settings;
}

webshell::WindowSettings quick_window_settings(bool german) {
    webshell::WindowSettings settings;
    settings.label = quick_label;
    settings.page = webshell::WindowPage::app("quick.html");
    // The title follows the language the caller passed when the settings were built; a later
    // language change does not alter it.
    settings.title = ui_text(german, "Kestmor quick ask", "Kestmor Schnellfrage");
    settings.inner_size = {680, 156};
    settings.resizable = false;
    settings.visible = false;
    // Without decorations, always on top and centered, it acts as a popup over other programs.
    settings.decorations = false;
    settings.always_on_top = true;
    settings.centered = true;
    settings.background_colour = quick_page_background;
    settings.file_drops = webshell::FileDrops::off;
    // Hidden until the user calls it: its page and web process must not slow down the main window's start.
    settings.page_load = webshell::PageLoad::after_other_windows;
    // A small form: drawn without the GPU, its web process needs less memory.
    settings.drawing = webshell::PageDrawing::software;
    return settings;
}

} // namespace kestmor
