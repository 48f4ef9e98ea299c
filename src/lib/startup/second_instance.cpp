/*
 * Handles a launch that finds the program already running, and builds the notice a launch gives
 * when the running instance does not answer.
 */
#include "lib/startup/second_instance.h"

#include "lib/language/ui_text.h"
#include "lib/windows/main_window.h"

#include <algorithm>

namespace kestmor {

void on_second_instance(webshell::App& app, const webshell::SecondLaunch& launch) {
    // Bytes, case-sensitive, every argument including the first; --hidden and the directory are not looked
    // at.
    const bool carries_link =
        std::ranges::any_of(launch.args, [](const std::string& arg) { return arg.starts_with("kestmor:"); });
    // Example: an argument "kestmor:open" leaves the windows alone, while "Kestmor:open" differs
    // in case and brings the main window forward.
    if (!carries_link) {
        show_main_window(app);
    }
}

webshell::Notification unanswered_launch_notice(bool german) {
    // The notice's title is the product name in both languages.
    return {
        "Kestmor",
        ui_text(german,
                "Kestmor is already running but does not respond. Quit it (or end it in the system monitor), "
                "then start Kestmor again.",
                "Kestmor läuft bereits, reagiert aber nicht. Beenden Sie es (notfalls in der "
                "Systemüberwachung) und starten Sie Kestmor dann erneut.")};
}

} // namespace kestmor
