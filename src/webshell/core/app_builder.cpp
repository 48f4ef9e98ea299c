/*
 * Each registration method appends one service with its settings to the collected parts, or fills
 * one handler slot, and returns the builder so that calls chain. Services keep the order of the
 * calls, and calling the same method twice appends a second entry. Shared state goes into a
 * registry made at construction, so manage and emplace work at any time before build. build adds
 * the configuration and command line and passes all the parts to the backend.
 */
#include "webshell/core/app_builder.h"

#include "webshell/core/diagnostics.h"

namespace webshell {

AppBuilder::AppBuilder() {
    // The registry exists from the start so that manage and emplace can store state before build;
    // every other member of the parts starts empty.
    m_parts.state = std::make_unique<StateRegistry>();
}

AppBuilder& AppBuilder::single_instance(SecondInstanceHandler on_second_instance,
                                        Notification unanswered_notice) {
    // Each call appends another entry; nothing here looks for an earlier registration of the same
    // service.
    m_parts.services.emplace_back(
        SingleInstanceService{std::move(on_second_instance), std::move(unanswered_notice)});
    return *this;
}

AppBuilder& AppBuilder::deep_links() {
    m_parts.services.emplace_back(DeepLinkService{});
    return *this;
}

AppBuilder& AppBuilder::opener() {
    m_parts.services.emplace_back(OpenerService{});
    return *this;
}

AppBuilder& AppBuilder::dialogs() {
    m_parts.services.emplace_back(DialogService{});
    return *this;
}

AppBuilder& AppBuilder::notifications() {
    m_parts.services.emplace_back(NotificationService{});
    return *this;
}

AppBuilder& AppBuilder::window_state(WindowStateSettings settings) {
    m_parts.services.emplace_back(WindowStateService{std::move(settings)});
    return *this;
}

AppBuilder& AppBuilder::launch_at_login(std::vector<std::string> args) {
    m_parts.services.emplace_back(LaunchAtLoginService{std::move(args)});
    return *this;
}

AppBuilder& AppBuilder::updater(UpdaterFactory make_updater) {
    m_parts.services.emplace_back(UpdaterService{std::move(make_updater)});
    return *this;
}

AppBuilder& AppBuilder::global_shortcuts(GlobalShortcutHandler on_shortcut,
                                         ShortcutsNotGlobalHandler on_not_global) {
    m_parts.services.emplace_back(GlobalShortcutService{std::move(on_shortcut), std::move(on_not_global)});
    return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
    // Handlers are single slots: a later call replaces the earlier handler rather than adding to
    // it.
    m_parts.on_command = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::on_menu_event(MenuEventHandler handler) {
    m_parts.on_menu_event = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::setup(SetupHandler setup) {
    m_parts.setup = std::move(setup);
    return *this;
}

AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler) {
    m_parts.on_window_event = std::move(handler);
    return *this;
}

// The configuration and arguments are taken by value and moved into the parts, which go to the
// backend whole; the answer is the backend's application or its error text as it stands.
std::expected<std::unique_ptr<App>, std::string> AppBuilder::build(Backend& backend, ShellConfig config,
                                                                   std::vector<std::string> args) {
    // The backend's own start-up may already have something to say.
    set_diagnostic_name(config.product_name);
    m_parts.config = std::move(config);
    m_parts.args = std::move(args);
    return backend.build(std::move(m_parts));
}

} // namespace webshell
