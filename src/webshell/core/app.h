#pragma once

#include "webshell/core/app_parts.h"
#include "webshell/core/async_runtime.h"
#include "webshell/core/geometry.h"
#include "webshell/core/main_thread.h"
#include "webshell/core/menu.h"
#include "webshell/core/services/deep_links.h"
#include "webshell/core/services/dialogs.h"
#include "webshell/core/services/launch_at_login.h"
#include "webshell/core/services/notifications.h"
#include "webshell/core/services/opener.h"
#include "webshell/core/services/screen_capture.h"
#include "webshell/core/services/updater.h"
#include "webshell/core/services/window_state.h"
#include "webshell/core/tray.h"
#include "webshell/core/window.h"
#include "webshell/core/window_settings.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

// The application handle: its windows, shared state, platform services and event loop. Its public calls are
// safe from any thread; window and screen calls run on the main thread. Backends implement the protected
// *_impl calls, which always run on the main thread.
class App {
public:
    virtual ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The window with this label, or none.
    std::shared_ptr<Window> window(std::string_view label) const;
    std::expected<std::shared_ptr<Window>, std::string> create_window(WindowSettings settings);

    std::expected<CursorPosition, std::string> cursor_position();
    std::expected<std::vector<Monitor>, std::string> monitors();
    // The monitor that contains the point (physical pixels), or none when no monitor does.
    std::expected<std::optional<Monitor>, std::string> monitor_from_point(double x, double y);
    // The monitor the desktop calls primary, or none when it names none.
    std::expected<std::optional<Monitor>, std::string> primary_monitor();
    // Fixed for the application's life.
    WindowPositions window_positions() const { return window_positions_impl(); }

    // Asks the loop to end; the process then ends with `code`. Safe from any thread.
    void exit(int code);

    // Ends the program as exit(0) does (the exit events, the runtime stopped, the state written) and leaves
    // `restart` to the caller of run, which carries it out once the application is gone (take_restart).
    // Answers false, and restarts nothing, when the program is already ending. Safe from any thread; waits
    // for the main thread.
    bool restart(ProgramRestart restart);
    // The restart that ended the run, once; none after any other end.
    std::optional<ProgramRestart> take_restart();

    template <class T>
    T& state() const {
        return m_parts.state->get<T>();
    }
    template <class T>
    T* try_state() const {
        return m_parts.state->try_get<T>();
    }
    template <class T>
    bool manage(T value) {
        return m_parts.state->manage(std::move(value));
    }

    const ShellConfig& config() const { return m_parts.config; }
    // None unless the application was built with the deep-link service.
    DeepLinks* deep_links() const { return m_deep_links.get(); }
    // None unless the application was built with the system-opener service.
    Opener* opener() const { return m_opener.get(); }
    // None unless the application was built with the dialog service.
    Dialogs* dialogs() const { return m_dialogs.get(); }
    // None unless the application was built with the notification service.
    Notifier* notifier() const { return m_notifier.get(); }
    MainThread& main_thread() { return m_main_thread; }
    // None unless the application was built with the launch-at-login service.
    LaunchAtLogin* launch_at_login() const { return m_launch_at_login.get(); }
    // None when the platform cannot grab the screen.
    ScreenCapture* screen_capture() const { return m_screen_capture.get(); }

    // A menu is data: its items keep their text and check mark, and whatever shows the menu follows their
    // changes. Creation checks every accelerator and id.
    std::expected<std::shared_ptr<Menu>, std::string> create_menu(const std::vector<MenuEntry>& entries);
    // Makes the menu the menu bar of the application's decorated windows, those created later included.
    Status set_app_menu(std::shared_ptr<Menu> menu);
    // The icon lives as long as the application. A desktop without a tray host is no error: the icon waits
    // for one to appear.
    Status create_tray_icon(TrayIconSettings settings);
    // Fails when the application was built without the global-shortcut service or the desktop refuses the
    // keys (another program holds them); the error says which. The description says what the keys do, in
    // the UI language, for desktops that show the user what they bind. A desktop that binds them later
    // tells a refusal to the service's not-global handler instead.
    Status register_global_shortcut(const Shortcut& shortcut, const std::string& description);
    AsyncRuntime& runtime() { return m_runtime; }
    // A fresh updater, built by the updater service; fails when the application was built without that
    // service or the updater cannot be built. Its work gives up once the runtime's stop is requested. Safe
    // from any thread.
    std::expected<std::unique_ptr<Updater>, std::string> build_updater() const;

    // Runs the event loop on the main thread until it ends and answers the exit status. The setup step runs
    // once the loop is ready; every run event goes to `on_run_event`.
    int run(RunEventHandler on_run_event);

protected:
    App(AppParts parts, MainThread::PostFunction post);

    virtual std::expected<std::shared_ptr<Window>, std::string>
    create_window_impl(const WindowSettings& settings) = 0;
    virtual std::expected<CursorPosition, std::string> cursor_position_impl() = 0;
    virtual std::expected<std::vector<Monitor>, std::string> monitors_impl() = 0;
    virtual std::expected<std::optional<Monitor>, std::string> primary_monitor_impl() = 0;
    virtual WindowPositions window_positions_impl() const { return WindowPositions::set_by_program; }
    // Runs the loop until quit_loop_impl; the backend calls loop_started() once the loop is running.
    virtual void run_loop_impl() = 0;
    virtual void quit_loop_impl() = 0;
    // Backends that show menus, tray icons and take global shortcuts override these; by default there is no
    // such thing and each call fails.
    virtual Status create_menu_impl(const Menu& menu);
    virtual Status set_app_menu_impl(const std::shared_ptr<Menu>& menu);
    virtual Status create_tray_icon_impl(const TrayIconSettings& settings);
    virtual Status register_global_shortcut_impl(const Shortcut& shortcut, const std::string& description);

    // For backends, on the main thread:
    void loop_started();
    void dispatch_window_event(Window& window, WindowEvent& event);
    // A later launch goes to the program's second-instance handler, which alone decides about windows, and
    // its links to the deep-link service. One that arrives before setup has returned is held until setup
    // has succeeded: the windows it may show do not exist before.
    void dispatch_second_launch(const SecondLaunch& launch);
    void forget_window(const std::string& label);
    void forget_all_windows();
    WindowStateStore* window_state() const { return m_window_state.get(); }
    // Hands a page's command call to the program's command handler; answers whether it was handled.
    bool dispatch_command(Invocation& call);
    // The one way in for a call that a page made: the grant check, the shell's own commands, then the
    // program's handler. Answers every call exactly once.
    void dispatch_page_call(Invocation call);
    void dispatch_menu_event(const std::string& id);
    void dispatch_global_shortcut(const Shortcut& shortcut, ShortcutState state);
    void dispatch_shortcuts_not_global(const std::string& reason);
    // Replaces the launch-at-login service that the application set up (tests keep their own).
    void set_launch_at_login(std::unique_ptr<LaunchAtLogin> service) {
        m_launch_at_login = std::move(service);
    }
    // Backends set the services that need the toolkit or the platform's files, in the constructor.
    void set_notifier(std::unique_ptr<Notifier> notifier) { m_notifier = std::move(notifier); }
    void set_opener(std::unique_ptr<Opener> opener) { m_opener = std::move(opener); }
    void set_dialogs(std::unique_ptr<Dialogs> dialogs) { m_dialogs = std::move(dialogs); }
    void set_window_state(std::unique_ptr<WindowStateStore> store) { m_window_state = std::move(store); }
    void set_screen_capture(std::unique_ptr<ScreenCapture> capture) { m_screen_capture = std::move(capture); }
    // The registration of a service of this kind, or none when the application was built without it.
    template <class Service>
    const Service* service() const {
        for (const auto& registration : m_parts.services) {
            if (const auto* found = std::get_if<Service>(&registration)) {
                return found;
            }
        }
        return nullptr;
    }
    const AppParts& parts() const { return m_parts; }
    // Stops the runtime and writes what is left; backends call it before they tear down what tasks may use.
    void finish();

private:
    std::expected<void, std::string> run_setup();
    void begin_exit(int code);
    void dispatch_run_event(const RunEvent& event);
    const SecondInstanceHandler* second_instance_handler() const;
    void deliver_second_launch(const SecondLaunch& launch);
    void release_held_launches();

    AppParts m_parts;
    MainThread m_main_thread;
    AsyncRuntime m_runtime;
    std::unique_ptr<DeepLinks> m_deep_links;
    std::unique_ptr<WindowStateStore> m_window_state;
    std::unique_ptr<Opener> m_opener;
    std::unique_ptr<Dialogs> m_dialogs;
    std::unique_ptr<Notifier> m_notifier;
    std::unique_ptr<LaunchAtLogin> m_launch_at_login;
    std::unique_ptr<ScreenCapture> m_screen_capture;
    // Main thread only.
    std::set<std::string, std::less<>> m_tray_icon_ids;
    RunEventHandler m_on_run_event;
    mutable std::mutex m_windows_mutex;
    std::map<std::string, std::shared_ptr<Window>, std::less<>> m_windows;
    bool m_exiting = false;
    // Later launches that came before setup returned, in order; main thread only.
    bool m_setup_succeeded = false;
    std::vector<SecondLaunch> m_held_launches;
    int m_exit_code = 0;
    // Main thread only.
    std::optional<ProgramRestart> m_restart;
    std::once_flag m_finished;
};

// Builds the application on one platform; one backend per toolkit, and a fake one for tests.
class Backend {
public:
    virtual ~Backend() = default;
    // Sets the services up in their order; a later launch of an already running program hands itself over
    // here and ends the process.
    virtual std::expected<std::unique_ptr<App>, std::string> build(AppParts parts) = 0;
};

// The real backend of this platform, defined by the toolkit's backend library.
std::unique_ptr<Backend> make_backend();

} // namespace webshell
