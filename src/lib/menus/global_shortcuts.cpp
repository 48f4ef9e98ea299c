/*
 * Registers two global shortcuts, the main window's and the quick window's, and routes their
 * presses: the quick one toggles the quick window, any other toggles the main window. Registration
 * records which shortcuts work as the app's WorkingShortcuts, which the tray menu and tooltip
 * read. It must therefore run before set_up_menus_and_tray for the keys to be named there. If the
 * session later proves to have no global shortcuts, report_shortcuts_not_global clears that
 * record.
 */
#include "lib/menus/global_shortcuts.h"

#include "lib/language/ui_text.h"
#include "lib/quick/quick_window.h"
#include "lib/windows/main_window.h"
#include "shared/window_labels.h"
#include "update/update_signals.h"
#include "webshell/core/app.h"

#include <cstdio>
#include <vector>

namespace kestmor {
namespace {

bool quick_window_visible(webshell::App& app) {
    const auto window = app.window(quick_label);
    // No quick window, or a visibility query that fails, counts as hidden, so the shortcut then
    // shows it.
    if (!window) {
        return false;
    }
    const auto visible = window->is_visible();
    return visible && *visible;
}

// The user is told once, where a desktop user looks, which keys do nothing, and where else to go.
webshell::Notification shortcuts_refused_notification(bool german, const std::vector<std::string>& refused) {
    std::string keys;
    for (const auto& shortcut : refused) {
        // Joins the texts with commas: refused texts A and B give "A, B", and a single one stays
        // as it is.
        keys += (keys.empty() ? "" : ", ") + shortcut;
    }
    return {"Kestmor", ui_text(german,
                               "Another program holds these keys, so they do nothing in Kestmor: " + keys +
                                   ". The tray menu opens the same windows.",
                               "Diese Tasten belegt ein anderes Programm, in Kestmor bewirken sie nichts: " +
                                   keys + ". Das Menü im Infobereich öffnet dieselben Fenster.")};
}

} // namespace

webshell::Shortcut main_window_shortcut() {
    return {webshell::Modifier::control | webshell::Modifier::shift, "O"};
}

webshell::Shortcut quick_window_shortcut() {
    return {webshell::Modifier::control | webshell::Modifier::alt, "Space"};
}

void handle_global_shortcut(webshell::App& app, const webshell::Shortcut& shortcut,
                            webshell::ShortcutState state) {
    // Only presses act; without this, a press and its release would toggle twice and leave the
    // window as it was.
    if (state == webshell::ShortcutState::released) {
        return;
    }
    if (shortcut == quick_window_shortcut()) {
        if (quick_window_visible(app)) {
            hide_quick_window(app);
        } else {
            show_quick_window(app);
        }
        return;
    }
    toggle_main_window(app);
}

void register_global_shortcuts(webshell::App& app, bool german) {
    std::vector<std::string> refused;
    // The shortcut's text when the desktop took it, else empty.
    const auto register_one = [&app, &refused](const webshell::Shortcut& shortcut, const std::string& does) {
        // A refusal leaves the empty string in WorkingShortcuts, which the tray menu and tooltip
        // read as no key to name.
        if (auto registered = app.register_global_shortcut(shortcut, does); !registered) {
            std::fprintf(stderr, "kestmor: shortcut not registered: %s\n", registered.error().c_str());
            refused.push_back(shortcut.text());
            return std::string();
        }
        return shortcut.text();
    };
    WorkingShortcuts working;
    working.main_window =
        register_one(main_window_shortcut(), ui_text(german, "Open Kestmor", "Kestmor öffnen"));
    working.quick_window =
        register_one(quick_window_shortcut(), ui_text(german, "Quick ask", "Schnellfrage"));
    app.manage(std::move(working));
    // One notification however many were refused, shown only after the working set is stored.
    if (!refused.empty()) {
        show_notification(app, shortcuts_refused_notification(german, refused));
    }
}

void report_shortcuts_not_global(webshell::App& app, const std::string& reason) {
    // The pages that name the keys read them on the main thread too, so no one reads them while they go.
    if (auto* working = app.try_state<WorkingShortcuts>()) {
        *working = WorkingShortcuts{};
    }
    std::fprintf(
        stderr,
        "kestmor: the quick-ask shortcut %s is not global in this session (%s); to open quick ask from "
        "anywhere, bind the command `kestmor kestmor://ask` to keys in the desktop's keyboard "
        "settings\n",
        quick_window_shortcut().text().c_str(), reason.c_str());
}

} // namespace kestmor
