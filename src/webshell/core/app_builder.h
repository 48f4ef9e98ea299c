#pragma once

#include "webshell/core/app.h"

namespace webshell {

// Collects an application's services, shared state and handlers, then has a backend build it.
class AppBuilder {
public:
    AppBuilder();

    AppBuilder& single_instance(SecondInstanceHandler on_second_instance,
                                Notification unanswered_notice = {});
    AppBuilder& deep_links();
    AppBuilder& opener();
    AppBuilder& dialogs();
    AppBuilder& notifications();
    AppBuilder& window_state(WindowStateSettings settings);
    // Starts the program at login with `args`.
    AppBuilder& launch_at_login(std::vector<std::string> args);
    // Checks for and installs the program's updates with what `make_updater` builds.
    AppBuilder& updater(UpdaterFactory make_updater);
    AppBuilder& global_shortcuts(GlobalShortcutHandler on_shortcut,
                                 ShortcutsNotGlobalHandler on_not_global = {});

    // Registers shared state (one value per type); a second value of the same type is ignored.
    template <class T>
    AppBuilder& manage(T value) {
        m_parts.state->manage(std::move(value));
        return *this;
    }
    // Makes shared state in place and answers it, for state that can be neither copied nor moved or that the
    // caller needs to read before the application exists.
    template <class T, class... Args>
    T& emplace(Args&&... args) {
        return m_parts.state->emplace<T>(std::forward<Args>(args)...);
    }

    AppBuilder& invoke_handler(CommandHandler handler);
    AppBuilder& on_menu_event(MenuEventHandler handler);
    AppBuilder& setup(SetupHandler setup);
    AppBuilder& on_window_event(WindowEventHandler handler);

    std::expected<std::unique_ptr<App>, std::string> build(Backend& backend, ShellConfig config,
                                                           std::vector<std::string> args);

private:
    AppParts m_parts;
};

} // namespace webshell
