/*
 * Implements the application handle. Public calls that touch windows, screens, menus, tray icons
 * or shortcuts are carried to the main thread through m_main_thread.call. The window map has its
 * own mutex, so window() works from any thread. The backend runs the loop and reports
 * loop_started, which runs setup, delivers launches held until then and sends the ready event.
 * exit and restart both end in begin_exit, which acts only once. run then stops the runtime, sends
 * the exit event and calls finish, whose steps run once however often it is called.
 */
#include "webshell/core/app.h"

#include "webshell/core/diagnostics.h"
#include "webshell/core/page_call.h"

#include <cstdio>
#include <utility>

namespace webshell {
namespace {

// Background work of the shell and the program: the update loop, install and capture tasks and short
// timers. Two threads keep one long task from holding up the rest.
constexpr std::size_t runtime_threads = 2;

} // namespace

App::App(AppParts parts, MainThread::PostFunction post)
    : m_parts(std::move(parts)), m_main_thread(std::move(post)), m_runtime(runtime_threads) {
    // A missing state registry is replaced by an empty one, so state(), try_state() and manage()
    // always have one to ask.
    if (!m_parts.state) {
        m_parts.state = std::make_unique<StateRegistry>();
    }
    // Deep links are set up only when the deep-link service was registered; otherwise deep_links()
    // stays null and later launches deliver no links.
    if (service<DeepLinkService>()) {
        m_deep_links = std::make_unique<DeepLinks>(m_parts.config.deep_link_schemes, m_parts.args);
    }
}

App::~App() {
    finish();
}

void App::finish() {
    // call_once makes the second call (the destructor's, after run's) do nothing. The main thread
    // is shut down first, then the runtime, and the window state is written last.
    std::call_once(m_finished, [this] {
        m_main_thread.shut_down();
        // Tasks may still use the store's timer; stop them before the last write.
        m_runtime.stop();
        if (m_window_state) {
            m_window_state->flush();
        }
    });
}

// The shared pointer is copied under the lock, so the window stays alive for the caller even if it
// is forgotten meanwhile.
std::shared_ptr<Window> App::window(std::string_view label) const {
    std::lock_guard lock(m_windows_mutex);
    const auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second;
}

std::expected<std::shared_ptr<Window>, std::string> App::create_window(WindowSettings settings) {
    return m_main_thread.call<std::shared_ptr<Window>>(
        [this, &settings]() -> std::expected<std::shared_ptr<Window>, std::string> {
            // The duplicate check and the insert both run on the main thread, so two creations
            // with one label cannot both pass. The label is recorded only when the backend created
            // the window.
            if (window(settings.label)) {
                return std::unexpected("a window labelled `" + settings.label + "` already exists");
            }
            auto created = create_window_impl(settings);
            if (created) {
                std::lock_guard lock(m_windows_mutex);
                m_windows[settings.label] = *created;
            }
            return created;
        });
}

std::expected<CursorPosition, std::string> App::cursor_position() {
    return m_main_thread.call<CursorPosition>([this] { return cursor_position_impl(); });
}

std::expected<std::vector<Monitor>, std::string> App::monitors() {
    return m_main_thread.call<std::vector<Monitor>>([this] { return monitors_impl(); });
}

// Fetches all monitors through the main thread and returns the first one that contains the point.
// An error from that fetch is passed on, and a point outside every monitor gives none.
std::expected<std::optional<Monitor>, std::string> App::monitor_from_point(double x, double y) {
    auto all = monitors();
    if (!all) {
        return std::unexpected(all.error());
    }
    for (const auto& monitor : *all) {
        if (monitor.contains(x, y)) {
            return monitor;
        }
    }
    return std::nullopt;
}

std::expected<std::optional<Monitor>, std::string> App::primary_monitor() {
    return m_main_thread.call<std::optional<Monitor>>([this] { return primary_monitor_impl(); });
}

// Posted without waiting, so it returns at once on any thread; begin_exit ignores it when the
// program is already ending.
void App::exit(int code) {
    m_main_thread.post_detached([this, code] { begin_exit(code); });
}

bool App::restart(ProgramRestart restart) {
    auto accepted = m_main_thread.call<bool>([this, &restart]() -> std::expected<bool, std::string> {
        // m_exiting is read on the main thread, where begin_exit sets it, so a restart asked for
        // after an exit has begun is refused and m_restart stays unset.
        if (m_exiting) {
            return false;
        }
        m_restart = std::move(restart);
        begin_exit(0);
        return true;
    });
    // A main-thread call that fails counts as refused.
    return accepted.value_or(false);
}

// std::exchange leaves none behind, so a second call answers none.
std::optional<ProgramRestart> App::take_restart() {
    return std::exchange(m_restart, std::nullopt);
}

// Only the first request acts, so its code wins: exit(3) followed by exit(0) ends with 3. The
// exit_requested event goes out once, before the loop is asked to quit.
void App::begin_exit(int code) {
    if (m_exiting) {
        return;
    }
    m_exiting = true;
    m_exit_code = code;
    dispatch_run_event({RunEventKind::exit_requested, code});
    quit_loop_impl();
}

// run_loop_impl returns once the loop has quit. The exit event and the return value carry the code
// stored by begin_exit, 101 after a failed setup, or 0 when neither set one.
int App::run(RunEventHandler on_run_event) {
    m_on_run_event = std::move(on_run_event);
    run_loop_impl();
    // Long background work (an update's download) learns at once that the program ends, so that it neither
    // holds up the exit nor goes on to install and restart while the agents are being stopped.
    m_runtime.request_stop();
    dispatch_run_event({RunEventKind::exit, m_exit_code});
    finish();
    return m_exit_code;
}

void App::loop_started() {
    if (m_parts.setup) {
        auto result = run_setup();
        // On failure the loop is quit directly with code 101. Setting m_exiting makes later exit
        // and restart requests do nothing. Held launches are never delivered and no ready event is
        // sent.
        if (!result) {
            std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                         result.error().c_str());
            m_exiting = true;
            m_exit_code = 101;
            quit_loop_impl();
            return;
        }
    }
    // This runs before the ready event, so launches held during setup reach their handler before
    // the ready event is handled.
    release_held_launches();
    dispatch_run_event({RunEventKind::ready, std::nullopt});
}

std::expected<void, std::string> App::run_setup() {
    // An exception out of setup is a setup error like any other: the program must not run on without its
    // windows.
    try {
        return m_parts.setup(*this);
    } catch (...) {
        return std::unexpected(current_exception_text());
    }
}

// With no handler set, run, window and menu events are dropped.
void App::dispatch_run_event(const RunEvent& event) {
    if (m_on_run_event) {
        m_on_run_event(*this, event);
    }
}

void App::dispatch_window_event(Window& window, WindowEvent& event) {
    if (m_parts.on_window_event) {
        m_parts.on_window_event(*this, window, event);
    }
}

// Answers false when the program set no command handler, so the call counts as unhandled.
bool App::dispatch_command(Invocation& call) {
    return m_parts.on_command && m_parts.on_command(*this, call);
}

void App::dispatch_page_call(Invocation call) {
    // The grant check and the program's handler both expect the main thread; calls are carried there in
    // the order they arrive.
    auto carry_out = [this, call = std::make_shared<Invocation>(std::move(call))] {
        carry_out_page_call(std::move(*call), m_parts.config.command_grants,
                            [this](Invocation& handed) { return dispatch_command(handed); });
    };
    // post_detached returns without waiting, so the page's caller is not held up. The invocation
    // is moved out of its shared holder when the posted work runs.
    m_main_thread.post_detached(std::move(carry_out));
}

void App::dispatch_menu_event(const std::string& id) {
    if (m_parts.on_menu_event) {
        m_parts.on_menu_event(*this, id);
    }
}

void App::dispatch_global_shortcut(const Shortcut& shortcut, ShortcutState state) {
    if (const auto* registration = service<GlobalShortcutService>();
        registration && registration->on_shortcut) {
        registration->on_shortcut(*this, shortcut, state);
    }
}

void App::dispatch_shortcuts_not_global(const std::string& reason) {
    if (const auto* registration = service<GlobalShortcutService>();
        registration && registration->on_not_global) {
        registration->on_not_global(*this, reason);
    }
}

std::expected<std::shared_ptr<Menu>, std::string> App::create_menu(const std::vector<MenuEntry>& entries) {
    return m_main_thread.call<std::shared_ptr<Menu>>(
        [this, &entries]() -> std::expected<std::shared_ptr<Menu>, std::string> {
            std::vector<std::shared_ptr<MenuItem>> items;
            // Every entry becomes an item first. The first entry that fails ends the creation with
            // its error, and the backend is then never asked.
            for (const auto& entry : entries) {
                auto item = MenuItem::create(entry, m_main_thread);
                if (!item) {
                    return std::unexpected(item.error());
                }
                items.push_back(std::move(*item));
            }
            auto menu = std::make_shared<Menu>(std::move(items));
            // The default create_menu_impl accepts every menu, so where the backend adds nothing,
            // only item creation can fail.
            if (auto created = create_menu_impl(*menu); !created) {
                return std::unexpected(created.error());
            }
            return menu;
        });
}

Status App::set_app_menu(std::shared_ptr<Menu> menu) {
    // A null menu is refused before the main thread is asked.
    if (!menu) {
        return std::unexpected("no menu to set");
    }
    return m_main_thread.call<void>([this, &menu] { return set_app_menu_impl(menu); });
}

Status App::create_tray_icon(TrayIconSettings settings) {
    return m_main_thread.call<void>([this, &settings]() -> Status {
        // A repeated id is refused. The id is recorded only after the backend has created the
        // icon, so an id whose icon failed can be tried again.
        if (m_tray_icon_ids.contains(settings.id)) {
            return std::unexpected("a tray icon with the id `" + settings.id + "` already exists");
        }
        const auto& picture = settings.picture;
        // Four bytes per pixel, counted in std::size_t: a 16 × 16 picture needs exactly 1024
        // bytes. A zero or negative side is refused before the product is taken.
        if (picture.width <= 0 || picture.height <= 0 ||
            picture.pixels.size() != std::size_t(picture.width) * std::size_t(picture.height) * 4) {
            return std::unexpected("the tray icon's picture is not " + std::to_string(picture.width) + " × " +
                                   std::to_string(picture.height) + " RGBA pixels");
        }
        if (auto created = create_tray_icon_impl(settings); !created) {
            return created;
        }
        m_tray_icon_ids.insert(settings.id);
        return {};
    });
}

Status App::register_global_shortcut(const Shortcut& shortcut, const std::string& description) {
    // The service check comes before the main thread is asked, so a program without the service
    // gets its error without waiting.
    if (!service<GlobalShortcutService>()) {
        return std::unexpected("the application was built without the global-shortcut service");
    }
    return m_main_thread.call<void>(
        [this, &shortcut, &description] { return register_global_shortcut_impl(shortcut, description); });
}

std::expected<std::unique_ptr<Updater>, std::string> App::build_updater() const {
    const auto* registration = service<UpdaterService>();
    if (!registration || !registration->make_updater) {
        return std::unexpected("the application was built without the updater service");
    }
    try {
        // make_updater gets the runtime's stop token, through which the updater's work learns that
        // a stop was requested. An exception from it becomes the error text instead of leaving
        // this call.
        return registration->make_updater(m_runtime.stop_token());
    } catch (...) {
        return std::unexpected(current_exception_text());
    }
}

// The default accepts the menu: a menu is data even where nothing shows it. The three defaults
// below fail instead.
Status App::create_menu_impl(const Menu&) {
    return {};
}

Status App::set_app_menu_impl(const std::shared_ptr<Menu>&) {
    return std::unexpected("this platform shows no app menu");
}

Status App::create_tray_icon_impl(const TrayIconSettings&) {
    return std::unexpected("this platform shows no tray icons");
}

Status App::register_global_shortcut_impl(const Shortcut&, const std::string&) {
    return std::unexpected("this platform has no global shortcuts");
}

const SecondInstanceHandler* App::second_instance_handler() const {
    // The first single-instance registration wins; the answer is none when the service was not
    // registered.
    for (const auto& service : m_parts.services) {
        if (const auto* single_instance = std::get_if<SingleInstanceService>(&service)) {
            return &single_instance->on_second_instance;
        }
    }
    return nullptr;
}

void App::dispatch_second_launch(const SecondLaunch& launch) {
    // Until setup has succeeded, launches are queued in arrival order; after a failed setup they
    // stay queued.
    if (!m_setup_succeeded) {
        m_held_launches.push_back(launch);
        return;
    }
    deliver_second_launch(launch);
}

void App::release_held_launches() {
    m_setup_succeeded = true;
    // std::exchange empties the queue before delivery begins, so it is left empty afterwards.
    for (const auto& launch : std::exchange(m_held_launches, {})) {
        deliver_second_launch(launch);
    }
}

void App::deliver_second_launch(const SecondLaunch& launch) {
    // The second-instance handler runs before the links are delivered. Each step is skipped when
    // its handler or the deep-link service is absent, and an empty handler counts as absent.
    if (const auto* handler = second_instance_handler(); handler && *handler) {
        (*handler)(*this, launch);
    }
    if (m_deep_links) {
        m_deep_links->deliver(launch.args);
    }
}

void App::forget_window(const std::string& label) {
    std::shared_ptr<Window> forgotten;
    {
        std::lock_guard lock(m_windows_mutex);
        const auto found = m_windows.find(label);
        if (found == m_windows.end()) {
            return;
        }
        // The window is moved out under the lock and released when the function returns, after the
        // mutex is freed, so its destruction runs without the lock held.
        forgotten = std::move(found->second);
        m_windows.erase(found);
    }
}

void App::forget_all_windows() {
    std::map<std::string, std::shared_ptr<Window>, std::less<>> forgotten;
    {
        std::lock_guard lock(m_windows_mutex);
        // The swap takes every window out under the lock; they are released when the function
        // returns, after the mutex is freed.
        forgotten.swap(m_windows);
    }
}

} // namespace webshell
