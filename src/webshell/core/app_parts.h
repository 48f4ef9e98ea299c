#pragma once

#include "webshell/core/invoke.h"
#include "webshell/core/run_event.h"
#include "webshell/core/second_launch.h"
#include "webshell/core/services/notifications.h"
#include "webshell/core/services/updater.h"
#include "webshell/core/services/window_state.h"
#include "webshell/core/shell_config.h"
#include "webshell/core/shortcut.h"
#include "webshell/core/state_registry.h"
#include "webshell/core/window_event.h"

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace webshell {

class App;
class Window;

using SetupHandler = std::function<std::expected<void, std::string>(App& app)>;
using WindowEventHandler = std::function<void(App& app, Window& window, WindowEvent& event)>;
using RunEventHandler = std::function<void(App& app, const RunEvent& event)>;
using SecondInstanceHandler = std::function<void(App& app, const SecondLaunch& launch)>;
// Called with the id of the chosen item, for the app menu and the tray menu alike.
using MenuEventHandler = std::function<void(App& app, const std::string& id)>;
// Called on the main thread when a registered global shortcut is pressed and when it is released.
using GlobalShortcutHandler = std::function<void(App& app, const Shortcut& shortcut, ShortcutState state)>;
// Called on the main thread when the desktop turns out, after the registration has answered, to offer no
// global shortcuts in this session or to refuse binding them; with the desktop's reason.
using ShortcutsNotGlobalHandler = std::function<void(App& app, const std::string& reason)>;

// The platform services an application can be built with, each with its settings.
struct SingleInstanceService {
    // Called on the main thread with each later launch's command line and working directory.
    SecondInstanceHandler on_second_instance;
    // What a later launch shows the user, beside its line on standard error, when the running instance does
    // not take its hand-over: a launch from the desktop's menu has no terminal to show that line.
    Notification unanswered_notice{};
};
struct DeepLinkService {};
struct OpenerService {};
struct DialogService {};
struct NotificationService {};
struct WindowStateService {
    WindowStateSettings settings;
};
struct LaunchAtLoginService {
    // What the program is started with at login.
    std::vector<std::string> args;
};
struct UpdaterService {
    // Builds an updater for each check or install; the program supplies it with its settings.
    UpdaterFactory make_updater;
};
struct GlobalShortcutService {
    // Registers no shortcut itself; the program registers them through the application.
    GlobalShortcutHandler on_shortcut;
    // A desktop that binds shortcuts through a service of the session answers later than the
    // registration; none is told where the registration's own answer says it all.
    ShortcutsNotGlobalHandler on_not_global;
};
using ServiceRegistration =
    std::variant<SingleInstanceService, DeepLinkService, OpenerService, DialogService, NotificationService,
                 WindowStateService, LaunchAtLoginService, UpdaterService, GlobalShortcutService>;

// Everything the builder collected, handed to the backend that builds the application.
struct AppParts {
    ShellConfig config;
    // In the order they were registered; the backend sets them up in this order.
    std::vector<ServiceRegistration> services;
    std::unique_ptr<StateRegistry> state;
    CommandHandler on_command;
    MenuEventHandler on_menu_event;
    SetupHandler setup;
    WindowEventHandler on_window_event;
    // This process's command line, the program path first.
    std::vector<std::string> args;
};

} // namespace webshell
