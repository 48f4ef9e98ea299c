/*
 * Stands in for the platform in unit tests with fakes for the opener, pickers, notifier,
 * launch-at-login entry, windows, updater, screen capture and the application itself. FakeApp
 * gives its base a post function that only appends jobs to a shared queue, so work meant for the
 * main thread runs when the test calls pump() or when invoke() pumps while it waits for a page
 * call's reply. Each fake logs what it was asked into a list the test reads back, and fails an
 * operation when the test names it in a failing set or flag. The opener, update and screen-capture
 * fakes keep their state under a mutex and run the test's hooks and callbacks outside it.
 * FakeBackend builds a FakeApp from the parts it is given and notes the order of their services.
 */
#include "support/fake_shell.h"

namespace fake {
namespace {

// Gives each service alternative the name FakeBackend writes into service_order; any alternative
// not tested above is named "window-state".
std::string service_name(const webshell::ServiceRegistration& service) {
    if (std::holds_alternative<webshell::SingleInstanceService>(service)) {
        return "single-instance";
    }
    if (std::holds_alternative<webshell::DeepLinkService>(service)) {
        return "deep-link";
    }
    if (std::holds_alternative<webshell::OpenerService>(service)) {
        return "opener";
    }
    if (std::holds_alternative<webshell::DialogService>(service)) {
        return "dialogs";
    }
    if (std::holds_alternative<webshell::NotificationService>(service)) {
        return "notifications";
    }
    if (std::holds_alternative<webshell::LaunchAtLoginService>(service)) {
        return "launch-at-login";
    }
    if (std::holds_alternative<webshell::GlobalShortcutService>(service)) {
        return "global-shortcut";
    }
    if (std::holds_alternative<webshell::UpdaterService>(service)) {
        return "updater";
    }
    return "window-state";
}

} // namespace

// Each opener call is logged as a kind word and its argument, e.g. open_path("/tmp/a") logs "path
// /tmp/a".
void FakeOpener::open_url(std::string url, webshell::OpenDone done) {
    answer("url " + url, done);
}

void FakeOpener::open_path(std::filesystem::path path, webshell::OpenDone done) {
    answer("path " + path.string(), done);
}

void FakeOpener::reveal_path(std::filesystem::path path, webshell::OpenDone done) {
    answer("reveal " + path.string(), done);
}

std::vector<std::string> FakeOpener::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void FakeOpener::set_failing(bool failing) {
    std::lock_guard lock(m_mutex);
    m_failing = failing;
}

// The call is logged and the failing flag read under the lock, but `done` runs after the lock is
// released, so a callback that calls calls() or set_failing() does not block on the same mutex.
// With no `done` the call is only logged.
void FakeOpener::answer(std::string call, const webshell::OpenDone& done) {
    bool failing = false;
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
        failing = m_failing;
    }
    if (!done) {
        return;
    }
    if (failing) {
        done(std::unexpected("no application for this"));
    } else {
        done({});
    }
}

// Logs the kind, the parent's label and whether it ran on the main thread, then answers from the
// queued answers in order; with none queued the reply is kept in `held` for the test to answer
// later.
void FakeDialogs::show_picker(webshell::PickerKind kind, webshell::Window& parent,
                              webshell::PickerReply reply) {
    shown.push_back({kind, parent.label(), m_main_thread.is_current()});
    if (answers.empty()) {
        held.push_back(std::move(reply));
        return;
    }
    auto answer = std::move(answers.front());
    answers.pop_front();
    reply.answer(std::move(answer));
}

// A failing notifier leaves `shown` unchanged.
std::expected<void, std::string> FakeNotifier::show(const webshell::Notification& notification) {
    if (failing) {
        return std::unexpected("no notification server");
    }
    shown.push_back(notification);
    return {};
}

// Every call is logged by name before the failure check, so a failing call still shows in `calls`;
// `failing` holds the names "status", "enable" and "disable".
std::expected<bool, std::string> FakeLaunchAtLogin::is_enabled() {
    calls.push_back("status");
    if (failing.contains("status")) {
        return std::unexpected("cannot read the autostart entry");
    }
    return enabled;
}

// A failing enable leaves `enabled` as it was.
std::expected<void, std::string> FakeLaunchAtLogin::enable() {
    calls.push_back("enable");
    if (failing.contains("enable")) {
        return std::unexpected("cannot write the autostart entry");
    }
    enabled = true;
    return {};
}

std::expected<void, std::string> FakeLaunchAtLogin::disable() {
    calls.push_back("disable");
    if (failing.contains("disable")) {
        return std::unexpected("cannot delete the autostart entry");
    }
    enabled = false;
    return {};
}

// The fake's `visible` starts from the settings, so a window made hidden reports hidden until show
// succeeds.
FakeWindow::FakeWindow(webshell::WindowSettings settings, webshell::MainThread& main_thread)
    : webshell::Window(settings.label, main_thread), visible(settings.visible),
      m_settings(std::move(settings)), m_main_thread(main_thread) {}

// Every window operation passes through here. The call is logged even when it then fails, as the
// name plus a space and the detail, e.g. set_size(800x600) logs "set_size 800x600", while
// `failing` is matched on the bare name. all_calls_on_main_thread is only ever cleared here, so
// one off-thread call marks the whole test.
webshell::Status FakeWindow::record(const std::string& name, const std::string& detail) {
    if (!m_main_thread.is_current()) {
        all_calls_on_main_thread = false;
    }
    calls.push_back(detail.empty() ? name : name + " " + detail);
    if (failing.contains(name)) {
        return std::unexpected(name + " failed");
    }
    return {};
}

// State changes only when the logged call succeeds, so putting "show" in `failing` leaves
// `visible` untouched.
webshell::Status FakeWindow::show_impl() {
    auto status = record("show");
    if (status) {
        visible = true;
    }
    return status;
}

// Hiding also drops focus.
webshell::Status FakeWindow::hide_impl() {
    auto status = record("hide");
    if (status) {
        visible = false;
        focused = false;
    }
    return status;
}

// With focus_takes off the call succeeds but `focused` stays as it was.
webshell::Status FakeWindow::focus_impl() {
    auto status = record("focus");
    if (status && focus_takes) {
        focused = true;
    }
    return status;
}

webshell::Status FakeWindow::unminimize_impl() {
    return record("unminimize");
}

webshell::Status FakeWindow::close_impl() {
    return record("close");
}

// A failing query returns the error text from record, e.g. "is_visible failed", instead of the
// stored value.
std::expected<bool, std::string> FakeWindow::is_visible_impl() {
    if (auto status = record("is_visible"); !status) {
        return std::unexpected(status.error());
    }
    return visible;
}

std::expected<bool, std::string> FakeWindow::is_focused_impl() {
    if (auto status = record("is_focused"); !status) {
        return std::unexpected(status.error());
    }
    return focused;
}

std::expected<webshell::PhysicalSize, std::string> FakeWindow::outer_size_impl() {
    if (auto status = record("outer_size"); !status) {
        return std::unexpected(status.error());
    }
    return size;
}

webshell::Status FakeWindow::set_position_impl(webshell::PhysicalPosition position) {
    return record("set_position", std::to_string(position.x) + "," + std::to_string(position.y));
}

webshell::Status FakeWindow::set_size_impl(webshell::PhysicalSize new_size) {
    auto status = record("set_size", std::to_string(new_size.width) + "x" + std::to_string(new_size.height));
    if (status) {
        size = new_size;
    }
    return status;
}

webshell::Status FakeWindow::set_background_picture_impl(const webshell::RgbaImage& picture) {
    return record("set_background_picture",
                  std::to_string(picture.width) + "x" + std::to_string(picture.height));
}

webshell::Status FakeWindow::navigate_impl(const webshell::Url& url) {
    auto status = record("navigate", url.href());
    if (status) {
        current_url = url.href();
    }
    return status;
}

// `finished` runs at once unless hold_evaluations is set, in which case it waits in
// unfinished_evaluations until finish_evaluations(); a failing eval never runs it.
webshell::Status FakeWindow::eval_impl(const std::string& script, std::function<void()> finished) {
    auto status = record("eval", script);
    if (status && finished) {
        if (hold_evaluations) {
            unfinished_evaluations.push_back(std::move(finished));
        } else {
            finished();
        }
    }
    return status;
}

// The function name is not logged, only "call " followed by the text.
webshell::Status FakeWindow::call_with_text_impl(const std::string&, const std::string& text,
                                                 std::function<void()> finished) {
    auto status = record("call", text);
    if (status && finished) {
        if (hold_evaluations) {
            unfinished_evaluations.push_back(std::move(finished));
        } else {
            finished();
        }
    }
    return status;
}

// The hold is lifted and the list swapped out before any callback runs, so a callback that
// evaluates again finishes at once and never adds to the list being walked.
void FakeWindow::finish_evaluations() {
    hold_evaluations = false;
    for (auto& finished : std::exchange(unfinished_evaluations, {})) {
        finished();
    }
}

// The query is logged before the check, so a window with no current_url still shows a "url" call
// and answers "no page loaded".
std::expected<webshell::Url, std::string> FakeWindow::url_impl() {
    if (auto status = record("url"); !status) {
        return std::unexpected(status.error());
    }
    if (!current_url) {
        return std::unexpected("no page loaded");
    }
    return webshell::parse_url(*current_url);
}

webshell::Status FakeWindow::start_dragging_impl() {
    return record("start_dragging");
}

// Runs against the FakeUpdates that made it, taking that object's mutex for every read and write
// of its scripted state.
class FakeUpdates::Updater : public webshell::Updater {
public:
    explicit Updater(FakeUpdates& script) : m_script(script) {}

    webshell::UpdateCheck check() override { return m_script.next_check(); }
    // The hook runs without the lock so it may block while the test reads calls(); the result is
    // read afterwards, so a hook that calls set_install_result changes what this install returns.
    std::expected<void, std::string> download_and_install(const webshell::Release& release) override {
        std::function<void()> hook;
        {
            std::lock_guard lock(m_script.m_mutex);
            m_script.m_calls.push_back("install " + release.version);
            hook = m_script.m_during_install;
        }
        if (hook) {
            hook();
        }
        std::lock_guard lock(m_script.m_mutex);
        return m_script.m_install_result;
    }
    // "restart" is logged before the error check, so a scripted failure still shows; on success
    // the returned callable logs "restarted" when run and answers with a fixed text.
    std::expected<webshell::ProgramRestart, std::string> prepare_restart() override {
        std::lock_guard lock(m_script.m_mutex);
        m_script.m_calls.push_back("restart");
        if (m_script.m_restart_error) {
            return std::unexpected(*m_script.m_restart_error);
        }
        return [&script = m_script] {
            std::lock_guard lock(script.m_mutex);
            script.m_calls.push_back("restarted");
            return std::string("not restarted in tests");
        };
    }

private:
    FakeUpdates& m_script;
};

webshell::UpdaterFactory FakeUpdates::factory() {
    // The test keeps this script alive for as long as the application that builds from it.
    return [this](std::stop_token) -> std::expected<std::unique_ptr<webshell::Updater>, std::string> {
        std::lock_guard lock(m_mutex);
        m_calls.push_back("build");
        if (m_build_fails) {
            return std::unexpected("no updater today");
        }
        return std::make_unique<Updater>(*this);
    };
}

// Returns every scripted answer to its default: no queued checks, later checks answer NoRelease,
// install and restart succeed, no hooks, empty log.
void FakeUpdates::reset() {
    std::lock_guard lock(m_mutex);
    m_build_fails = false;
    m_checks.clear();
    m_later = webshell::NoRelease{};
    m_install_result = {};
    m_restart_error = std::nullopt;
    m_during_check = nullptr;
    m_during_install = nullptr;
    m_calls.clear();
}

void FakeUpdates::set_build_fails(bool fails) {
    std::lock_guard lock(m_mutex);
    m_build_fails = fails;
}

// The queued answers are used once each in order; after they run out every check answers `later`.
void FakeUpdates::set_checks(std::deque<webshell::UpdateCheck> answers, webshell::UpdateCheck later) {
    std::lock_guard lock(m_mutex);
    m_checks = std::move(answers);
    m_later = std::move(later);
}

void FakeUpdates::set_install_result(std::expected<void, std::string> result) {
    std::lock_guard lock(m_mutex);
    m_install_result = std::move(result);
}

void FakeUpdates::set_restart_error(std::optional<std::string> error) {
    std::lock_guard lock(m_mutex);
    m_restart_error = std::move(error);
}

void FakeUpdates::set_during_check(std::function<void()> hook) {
    std::lock_guard lock(m_mutex);
    m_during_check = std::move(hook);
}

void FakeUpdates::set_during_install(std::function<void()> hook) {
    std::lock_guard lock(m_mutex);
    m_during_install = std::move(hook);
}

std::vector<std::string> FakeUpdates::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

// E.g. after set_checks({a, b}, c) successive checks answer a, b, c, c and so on, and each is
// logged as "check" before its hook runs.
webshell::UpdateCheck FakeUpdates::next_check() {
    std::function<void()> hook;
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back("check");
        hook = m_during_check;
    }
    // Outside the lock: the hook may wait for the test, which reads the calls meanwhile.
    if (hook) {
        hook();
    }
    std::lock_guard lock(m_mutex);
    if (m_checks.empty()) {
        return m_later;
    }
    auto answer = std::move(m_checks.front());
    m_checks.pop_front();
    return answer;
}

// Creates the mutex and queue the post function and pump() share; the post function keeps its own
// shared pointers to them, and it accepts every job without running it.
FakeApp::FakeApp(webshell::AppParts parts)
    : FakeApp(std::move(parts), std::make_shared<std::mutex>(),
              std::make_shared<std::deque<std::function<void()>>>()) {}

FakeApp::FakeApp(webshell::AppParts parts, std::shared_ptr<std::mutex> queue_mutex,
                 std::shared_ptr<std::deque<std::function<void()>>> queue)
    : webshell::App(std::move(parts),
                    [queue_mutex, queue](std::function<void()> job) {
                        std::lock_guard lock(*queue_mutex);
                        queue->push_back(std::move(job));
                        return true;
                    }),
      m_queue_mutex(std::move(queue_mutex)), m_queue(std::move(queue)) {
    // A fake is installed only for a service listed in the parts, while screen capture is always
    // faked.
    if (service<webshell::OpenerService>()) {
        set_opener(std::make_unique<FakeOpener>());
    }
    if (service<webshell::DialogService>()) {
        set_dialogs(std::make_unique<FakeDialogs>(main_thread()));
    }
    if (service<webshell::NotificationService>()) {
        set_notifier(std::make_unique<FakeNotifier>());
    }
    if (service<webshell::LaunchAtLoginService>()) {
        set_launch_at_login(std::make_unique<FakeLaunchAtLogin>());
    }
    set_screen_capture(std::make_unique<FakeScreenCapture>());
}

// on_destroyed runs last, after finish() and forget_all_windows().
FakeApp::~FakeApp() {
    finish();
    forget_all_windows();
    if (on_destroyed) {
        on_destroyed();
    }
}

// Takes one job at a time under the lock and runs it unlocked, so a job may post further jobs,
// which this same loop runs before returning; it returns only once the queue is empty.
void FakeApp::pump() {
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(*m_queue_mutex);
            if (m_queue->empty()) {
                return;
            }
            job = std::move(m_queue->front());
            m_queue->pop_front();
        }
        job();
    }
}

FakeWindow& FakeApp::add_window(webshell::WindowSettings settings) {
    auto created_window = create_window(std::move(settings));
    return static_cast<FakeWindow&>(**created_window);
}

FakeWindow* FakeApp::fake_window(std::string_view label) const {
    return static_cast<FakeWindow*>(window(label).get());
}

webshell::WindowEvent FakeApp::send_window_event(std::string_view label, webshell::WindowEventKind kind) {
    return send_window_event(label, webshell::WindowEvent(kind));
}

// For an unknown label nothing is dispatched and the event comes back as given; otherwise it comes
// back as the handlers left it.
webshell::WindowEvent FakeApp::send_window_event(std::string_view label, webshell::WindowEvent event) {
    if (auto target = window(label)) {
        dispatch_window_event(*target, event);
    }
    return event;
}

// The reply lands in a promise while the test thread pumps the main queue every millisecond, so a
// command that hands its work to the main thread can finish on this thread. After 10 s it returns
// an error instead of waiting further.
webshell::InvokeResult FakeApp::invoke(std::string_view label, std::string command,
                                       webshell::InvokeArgs args) {
    auto answer = std::make_shared<std::promise<webshell::InvokeResult>>();
    auto result = answer->get_future();
    dispatch_page_call({.command = std::move(command),
                        .window = window(label),
                        .args = std::move(args),
                        .reply = webshell::InvokeReply([answer](webshell::InvokeResult given) {
                            answer->set_value(std::move(given));
                        })});
    // A task that never answers still rejects when it drops the call; the limit only keeps a broken test
    // from hanging.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        pump();
        if (std::chrono::steady_clock::now() > give_up) {
            return std::unexpected("the call was not answered");
        }
    }
    return result.get();
}

void FakeApp::send_second_launch(const webshell::SecondLaunch& launch) {
    dispatch_second_launch(launch);
}

// A label in failing_labels yields an error and one in throwing_labels throws; only windows
// actually made are recorded in `created`.
std::expected<std::shared_ptr<webshell::Window>, std::string>
FakeApp::create_window_impl(const webshell::WindowSettings& settings) {
    if (failing_labels.contains(settings.label)) {
        return std::unexpected("cannot create window `" + settings.label + "`");
    }
    if (throwing_labels.contains(settings.label)) {
        throw std::runtime_error("the toolkit threw while making window `" + settings.label + "`");
    }
    created.push_back(settings);
    return std::make_shared<FakeWindow>(settings, main_thread());
}

std::expected<webshell::CursorPosition, std::string> FakeApp::cursor_position_impl() {
    if (!cursor) {
        return std::unexpected("no pointer");
    }
    return *cursor;
}

std::expected<std::vector<webshell::Monitor>, std::string> FakeApp::monitors_impl() {
    return monitor_list;
}

// No index, or one past the end of monitor_list, answers "no primary monitor" rather than an
// error.
std::expected<std::optional<webshell::Monitor>, std::string> FakeApp::primary_monitor_impl() {
    if (!primary_index || *primary_index >= monitor_list.size()) {
        return std::nullopt;
    }
    return monitor_list[*primary_index];
}

// loop_ran is set even when quit was asked before the run, which then returns at once. Otherwise
// loop_started() runs, then the while_running hook unless it was quit meanwhile, then any queued
// jobs, and exit(0) is called only if nothing quit the loop.
void FakeApp::run_loop_impl() {
    loop_ran = true;
    if (m_quit) {
        return;
    }
    loop_started();
    if (!m_quit && while_running) {
        while_running(*this);
    }
    pump();
    if (!m_quit) {
        exit(0);
    }
}

void FakeApp::quit_loop_impl() {
    m_quit = true;
}

webshell::Status FakeApp::create_menu_impl(const webshell::Menu&) {
    // failing_menu is compared with the number of menus made so far, and a failed menu is not
    // counted: with failing_menu 2 the first two succeed and the third and every later one fail.
    if (failing_menu == menus_created) {
        return std::unexpected("cannot create the menu");
    }
    ++menus_created;
    return {};
}

webshell::Status FakeApp::set_app_menu_impl(const std::shared_ptr<webshell::Menu>& menu) {
    if (app_menu_fails) {
        return std::unexpected("cannot set the app menu");
    }
    app_menu = menu;
    return {};
}

webshell::Status FakeApp::create_tray_icon_impl(const webshell::TrayIconSettings& settings) {
    // The hook runs before the failure check, so it sees attempts that then fail; only icons that
    // succeed are kept and later receive events.
    if (on_tray_icon_created) {
        on_tray_icon_created(settings);
    }
    if (tray_icon_fails) {
        return std::unexpected("cannot create the tray icon");
    }
    tray_icons.push_back(settings);
    return {};
}

webshell::Status FakeApp::register_global_shortcut_impl(const webshell::Shortcut& shortcut,
                                                        const std::string& description) {
    // refused_shortcuts maps a shortcut's text to the error text returned for it; refused ones are
    // not recorded.
    if (const auto refused = refused_shortcuts.find(shortcut.text()); refused != refused_shortcuts.end()) {
        return std::unexpected(refused->second);
    }
    shortcuts.push_back(shortcut);
    shortcut_descriptions.push_back(description);
    return {};
}

// The event goes to every recorded icon with the same id and a handler.
void FakeApp::send_tray_icon_event(const webshell::TrayIconEvent& event) {
    for (const auto& icon : tray_icons) {
        if (icon.id == event.id && icon.on_event) {
            icon.on_event(*this, event);
        }
    }
}

// A build_error fails before anything is recorded. Otherwise the service names are recorded in the
// order given, `app` points at the new app that the caller owns, and `configure` runs on it before
// it is returned.
std::expected<std::unique_ptr<webshell::App>, std::string> FakeBackend::build(webshell::AppParts parts) {
    if (build_error) {
        return std::unexpected(*build_error);
    }
    for (const auto& service : parts.services) {
        service_order.push_back(service_name(service));
    }
    args = parts.args;
    auto built = std::make_unique<FakeApp>(std::move(parts));
    app = built.get();
    if (configure) {
        configure(*built);
    }
    return built;
}

bool FakeScreenCapture::fails(const std::string& operation) const {
    return m_failing.contains(operation);
}

// The point is recorded even when the call fails. Each display covers a half-open rectangle: one
// at x 0 with width 1920 takes x up to 1919.9, and x 1920 falls to the next display or to "no
// display at that point".
std::expected<webshell::DisplayId, std::string> FakeScreenCapture::display_at_point(double x, double y) {
    std::lock_guard lock(m_mutex);
    m_points_asked.emplace_back(x, y);
    if (fails("display_at_point")) {
        return std::unexpected("display_at_point failed");
    }
    for (const auto& display : m_displays) {
        if (x >= display.x && y >= display.y && x < display.x + display.width &&
            y < display.y + display.height) {
            return display.id;
        }
    }
    return std::unexpected("no display at that point");
}

std::expected<std::vector<webshell::DisplayId>, std::string> FakeScreenCapture::active_displays() {
    std::lock_guard lock(m_mutex);
    if (fails("active_displays")) {
        return std::unexpected("active_displays failed");
    }
    std::vector<webshell::DisplayId> ids;
    for (const auto& display : m_displays) {
        ids.push_back(display.id);
    }
    return ids;
}

// The hook runs without the lock so it can wait on the test; the id is recorded after it and
// before the failure check. Every pixel is four bytes with red set to std::uint8_t(id), green and
// blue 0 and alpha 255, so e.g. display 2 yields pixels 2,0,0,255 and a test can tell which
// display an image came from.
std::expected<webshell::RgbaImage, std::string> FakeScreenCapture::grab(webshell::DisplayId id) {
    std::function<void()> during;
    {
        std::lock_guard lock(m_mutex);
        during = m_during_grab;
    }
    if (during) {
        during();
    }
    std::lock_guard lock(m_mutex);
    m_grabbed.push_back(id);
    if (fails("grab")) {
        return std::unexpected("grab failed");
    }
    for (const auto& display : m_displays) {
        if (display.id == id) {
            auto image = webshell::RgbaImage::uninitialised(display.pixel_width, display.pixel_height);
            for (std::size_t pixel = 0; pixel < std::size_t(image.width) * image.height; ++pixel) {
                image.pixels[pixel * 4] = std::uint8_t(id);
                image.pixels[pixel * 4 + 1] = 0;
                image.pixels[pixel * 4 + 2] = 0;
                image.pixels[pixel * 4 + 3] = 255;
            }
            return image;
        }
    }
    return std::unexpected("the display is gone");
}

std::vector<FakeScreenCapture::Display> FakeScreenCapture::displays() const {
    std::lock_guard lock(m_mutex);
    return m_displays;
}

void FakeScreenCapture::set_displays(std::vector<Display> displays) {
    std::lock_guard lock(m_mutex);
    m_displays = std::move(displays);
}

void FakeScreenCapture::set_failing(std::set<std::string> operations) {
    std::lock_guard lock(m_mutex);
    m_failing = std::move(operations);
}

std::vector<std::pair<double, double>> FakeScreenCapture::points_asked() const {
    std::lock_guard lock(m_mutex);
    return m_points_asked;
}

void FakeScreenCapture::set_during_grab(std::function<void()> during) {
    std::lock_guard lock(m_mutex);
    m_during_grab = std::move(during);
}

std::vector<webshell::DisplayId> FakeScreenCapture::grabbed() const {
    std::lock_guard lock(m_mutex);
    return m_grabbed;
}

std::unique_ptr<FakeApp> make_app(webshell::AppParts parts) {
    return std::make_unique<FakeApp>(std::move(parts));
}

} // namespace fake
