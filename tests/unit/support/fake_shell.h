#pragma once

#include "webshell/core/app.h"

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fake {

// An in-memory window that records every call and answers from settable values.
class FakeWindow : public webshell::Window {
public:
    FakeWindow(webshell::WindowSettings settings, webshell::MainThread& main_thread);

    const webshell::WindowSettings& settings() const { return m_settings; }

    // Answers and failures, settable from the test (on the main thread or before a worker starts).
    bool visible = false;
    bool focused = false;
    // Whether focus() actually gives the focus (a window manager may refuse).
    bool focus_takes = true;
    std::optional<std::string> current_url;
    webshell::PhysicalSize size{680, 156};
    // Names of operations that fail: "show", "hide", "focus", "unminimize", "is_visible", "is_focused", ...
    std::set<std::string> failing;

    // Every call in order: "show", "navigate https://x/", "eval <script>", "call <text>" (call_with_text),
    // "set_position 10,20", ...
    std::vector<std::string> calls;
    // Whether every call ran on the main thread.
    bool all_calls_on_main_thread = true;
    // While true, the page has not finished the evaluations that wait for their end: they are kept here
    // until finish_evaluations(). Otherwise an evaluation finishes within its call.
    bool hold_evaluations = false;
    std::vector<std::function<void()>> unfinished_evaluations;
    void finish_evaluations();

protected:
    webshell::Status show_impl() override;
    webshell::Status hide_impl() override;
    webshell::Status focus_impl() override;
    webshell::Status unminimize_impl() override;
    webshell::Status close_impl() override;
    std::expected<bool, std::string> is_visible_impl() override;
    std::expected<bool, std::string> is_focused_impl() override;
    std::expected<webshell::PhysicalSize, std::string> outer_size_impl() override;
    webshell::Status set_position_impl(webshell::PhysicalPosition position) override;
    webshell::Status set_size_impl(webshell::PhysicalSize size) override;
    webshell::Status set_background_picture_impl(const webshell::RgbaImage& picture) override;
    webshell::Status navigate_impl(const webshell::Url& url) override;
    webshell::Status eval_impl(const std::string& script, std::function<void()> finished) override;
    webshell::Status call_with_text_impl(const std::string& body, const std::string& text,
                                         std::function<void()> finished) override;
    std::expected<webshell::Url, std::string> url_impl() override;
    webshell::Status start_dragging_impl() override;

private:
    webshell::Status record(const std::string& name, const std::string& detail = {});

    webshell::WindowSettings m_settings;
    webshell::MainThread& m_main_thread;
};

// Records what it is asked to open: "url <text>", "path <path>", "reveal <path>", in order, from any thread.
// It answers `done` at once, in the caller's thread: success, or an error while failing.
class FakeOpener : public webshell::Opener {
public:
    void open_url(std::string url, webshell::OpenDone done) override;
    void open_path(std::filesystem::path path, webshell::OpenDone done) override;
    void reveal_path(std::filesystem::path path, webshell::OpenDone done) override;

    std::vector<std::string> calls() const;
    void set_failing(bool failing);

private:
    void answer(std::string call, const webshell::OpenDone& done);

    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    bool m_failing = false;
};

// Pickers that answer from `answers`, in order; with none queued the reply is held for the test to answer or
// drop. Main thread only, like the real ones.
class FakeDialogs : public webshell::Dialogs {
public:
    explicit FakeDialogs(webshell::MainThread& main_thread)
        : webshell::Dialogs(main_thread), m_main_thread(main_thread) {}

    struct Shown {
        webshell::PickerKind kind;
        std::string parent_label;
        bool on_main_thread = false;
    };
    std::deque<webshell::PickedPaths> answers;
    std::vector<Shown> shown;
    std::vector<webshell::PickerReply> held;

protected:
    void show_picker(webshell::PickerKind kind, webshell::Window& parent,
                     webshell::PickerReply reply) override;

private:
    webshell::MainThread& m_main_thread;
};

// Records the notifications it is asked to show; `failing` makes every request fail.
class FakeNotifier : public webshell::Notifier {
public:
    std::expected<void, std::string> show(const webshell::Notification& notification) override;

    std::vector<webshell::Notification> shown;
    bool failing = false;
};

// A launch-at-login service in memory; names in `failing` ("status", "enable", "disable") make those calls
// fail.
class FakeLaunchAtLogin : public webshell::LaunchAtLogin {
public:
    std::expected<bool, std::string> is_enabled() override;
    std::expected<void, std::string> enable() override;
    std::expected<void, std::string> disable() override;

    bool enabled = false;
    std::set<std::string> failing;
    // Every call in order: "status", "enable", "disable".
    std::vector<std::string> calls;
};

// A screen of displays in memory. Grabs answer a picture of the display's size whose every pixel holds the
// display id in its red byte; `failing` names the operations that fail ("display_at_point",
// "active_displays", "grab"), each with the text "<operation> failed".
class FakeScreenCapture : public webshell::ScreenCapture {
public:
    struct Display {
        webshell::DisplayId id = 0;
        // In points.
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
        std::uint32_t pixel_width = 0;
        std::uint32_t pixel_height = 0;
    };

    std::expected<webshell::DisplayId, std::string> display_at_point(double x, double y) override;
    std::expected<std::vector<webshell::DisplayId>, std::string> active_displays() override;
    std::expected<webshell::RgbaImage, std::string> grab(webshell::DisplayId display) override;

    // Guarded: the capture asks from runtime threads while the test reads.
    std::vector<Display> displays() const;
    void set_displays(std::vector<Display> displays);
    void set_failing(std::set<std::string> operations);
    // Runs at the start of every grab, on the grabbing thread.
    void set_during_grab(std::function<void()> during);
    // The points asked for and the displays grabbed, in order.
    std::vector<std::pair<double, double>> points_asked() const;
    std::vector<webshell::DisplayId> grabbed() const;

private:
    bool fails(const std::string& operation) const;

    mutable std::mutex m_mutex;
    std::vector<Display> m_displays;
    std::set<std::string> m_failing;
    std::function<void()> m_during_grab;
    std::vector<std::pair<double, double>> m_points_asked;
    std::vector<webshell::DisplayId> m_grabbed;
};

// The script of the updaters that `factory()` builds: every updater answers from it and records its calls
// in it, from any thread.
class FakeUpdates {
public:
    // An UpdaterService's factory; it fails with "no updater today" while `build_fails` is set.
    webshell::UpdaterFactory factory();

    // Back to a script that builds updaters answering no release, with no calls recorded.
    void reset();
    void set_build_fails(bool fails);
    // Checks answer these in order, then `later` for ever.
    void set_checks(std::deque<webshell::UpdateCheck> answers,
                    webshell::UpdateCheck later = webshell::NoRelease{});
    void set_install_result(std::expected<void, std::string> result);
    // Makes prepare_restart fail with this text; by default it readies a step that records "restarted".
    void set_restart_error(std::optional<std::string> error);
    // Runs inside every check before it answers, on the checking thread.
    void set_during_check(std::function<void()> hook);
    // Runs inside every download_and_install before it answers, on the installing thread.
    void set_during_install(std::function<void()> hook);

    // "build", "check", "install <version>", "restart", "restarted", in order.
    std::vector<std::string> calls() const;

private:
    class Updater;
    webshell::UpdateCheck next_check();

    mutable std::mutex m_mutex;
    bool m_build_fails = false;
    std::deque<webshell::UpdateCheck> m_checks;
    webshell::UpdateCheck m_later = webshell::NoRelease{};
    std::expected<void, std::string> m_install_result;
    std::optional<std::string> m_restart_error;
    std::function<void()> m_during_check;
    std::function<void()> m_during_install;
    std::vector<std::string> m_calls;
};

// An application whose "main loop" is a queue that the test thread pumps.
class FakeApp : public webshell::App {
public:
    explicit FakeApp(webshell::AppParts parts);
    ~FakeApp() override;

    // Runs queued main-thread jobs until none is left.
    void pump();
    // Runs `job` on a worker thread while this (main) thread pumps, and answers its result.
    template <class Job>
    auto on_worker(Job job) -> decltype(job()) {
        auto future = std::async(std::launch::async, std::move(job));
        while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            pump();
        }
        return future.get();
    }

    // Adds a window as if created (without setup).
    FakeWindow& add_window(webshell::WindowSettings settings);
    FakeWindow* fake_window(std::string_view label) const;
    // The settings of every window created, in order.
    std::vector<webshell::WindowSettings> created;
    // Labels whose creation fails, and those whose creation throws.
    std::set<std::string> failing_labels;
    std::set<std::string> throwing_labels;

    std::optional<webshell::CursorPosition> cursor;
    std::vector<webshell::Monitor> monitor_list;
    // The index in monitor_list of the primary monitor; none names no primary monitor.
    std::optional<std::size_t> primary_index;

    // Delivers a window event as the backend would; answers it so that a test can see prevent_close.
    webshell::WindowEvent send_window_event(std::string_view label, webshell::WindowEventKind kind);
    // The same for an event that carries paths (a drag or drop of files).
    webshell::WindowEvent send_window_event(std::string_view label, webshell::WindowEvent event);
    void send_second_launch(const webshell::SecondLaunch& launch);
    void send_menu_event(const std::string& id) { dispatch_menu_event(id); }
    // Makes a call from the page of the window `label` the way the bridge does (grant check with the
    // window's current_url, the shell's own commands, the program's handler) and answers its result,
    // pumping the main thread until a task that took the call over has answered.
    webshell::InvokeResult invoke(std::string_view label, std::string command,
                                  webshell::InvokeArgs args = nlohmann::json::object());
    FakeOpener* fake_opener() const { return static_cast<FakeOpener*>(opener()); }
    FakeDialogs* fake_dialogs() const { return static_cast<FakeDialogs*>(dialogs()); }
    // The notifier, when the app was built with the notification service.
    FakeNotifier* fake_notifier() const { return static_cast<FakeNotifier*>(notifier()); }
    // The launch-at-login service, when the app was built with it.
    FakeScreenCapture& fake_screen_capture() const {
        return static_cast<FakeScreenCapture&>(*screen_capture());
    }
    // Takes the screen-capture service away, as on a desktop that cannot grab the screen.
    void drop_screen_capture() { set_screen_capture(nullptr); }
    // Forgets a window as if it had been closed for good.
    void forget_window_for_test(const std::string& label) { forget_window(label); }
    FakeLaunchAtLogin* fake_launch_at_login() const {
        return static_cast<FakeLaunchAtLogin*>(launch_at_login());
    }

    // Menus, tray icons and global shortcuts, as the program made them.
    std::size_t menus_created = 0;
    std::shared_ptr<webshell::Menu> app_menu;
    std::vector<webshell::TrayIconSettings> tray_icons;
    std::vector<webshell::Shortcut> shortcuts;
    // The description that came with each of `shortcuts`, in the same order.
    std::vector<std::string> shortcut_descriptions;
    // Failures to make: the creation of the menu with this index (0 for the first), setting the app menu,
    // creating a tray icon, and registering these shortcuts (with the error text given).
    std::optional<std::size_t> failing_menu;
    bool app_menu_fails = false;
    bool tray_icon_fails = false;
    std::map<std::string, std::string> refused_shortcuts;
    // Called as a tray icon is created, before it is recorded.
    std::function<void(const webshell::TrayIconSettings&)> on_tray_icon_created;

    // Delivers events as the backend would.
    void send_tray_icon_event(const webshell::TrayIconEvent& event);
    void send_global_shortcut(const webshell::Shortcut& shortcut, webshell::ShortcutState state) {
        dispatch_global_shortcut(shortcut, state);
    }
    void send_shortcuts_not_global(const std::string& reason) { dispatch_shortcuts_not_global(reason); }

    // What run() does once the loop is ready; by default nothing, and the loop then ends with status 0.
    std::function<void(FakeApp&)> while_running;
    bool loop_ran = false;
    // Whether something asked the loop to end.
    bool exit_requested() const { return m_quit; }
    // Called as the app is destroyed, after its runtime has stopped.
    std::function<void()> on_destroyed;

    using App::finish;

protected:
    std::expected<std::shared_ptr<webshell::Window>, std::string>
    create_window_impl(const webshell::WindowSettings& settings) override;
    std::expected<webshell::CursorPosition, std::string> cursor_position_impl() override;
    std::expected<std::vector<webshell::Monitor>, std::string> monitors_impl() override;
    std::expected<std::optional<webshell::Monitor>, std::string> primary_monitor_impl() override;
    void run_loop_impl() override;
    void quit_loop_impl() override;
    webshell::Status create_menu_impl(const webshell::Menu& menu) override;
    webshell::Status set_app_menu_impl(const std::shared_ptr<webshell::Menu>& menu) override;
    webshell::Status create_tray_icon_impl(const webshell::TrayIconSettings& settings) override;
    webshell::Status register_global_shortcut_impl(const webshell::Shortcut& shortcut,
                                                   const std::string& description) override;

private:
    FakeApp(webshell::AppParts parts, std::shared_ptr<std::mutex> queue_mutex,
            std::shared_ptr<std::deque<std::function<void()>>> queue);

    std::shared_ptr<std::mutex> m_queue_mutex;
    std::shared_ptr<std::deque<std::function<void()>>> m_queue;
    bool m_quit = false;
};

// Builds FakeApps and remembers what it was asked for.
class FakeBackend : public webshell::Backend {
public:
    std::expected<std::unique_ptr<webshell::App>, std::string> build(webshell::AppParts parts) override;

    std::optional<std::string> build_error;
    std::vector<std::string> service_order;
    std::vector<std::string> args;
    // The last app built; it lives while the caller keeps it.
    FakeApp* app = nullptr;
    // Runs on the built app before run() starts.
    std::function<void(FakeApp&)> configure;
};

// A plain app with a main window and a quick window, for tests of window rules.
std::unique_ptr<FakeApp> make_app(webshell::AppParts parts = {});

} // namespace fake
