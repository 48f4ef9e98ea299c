#include "lib/menus/global_shortcuts.h"
#include "lib/startup/run.h"
#include "lib/startup/updater_settings.h"
#include "lib/windows/window_settings.h"
#include "shared/app_state.h"
#include "shared/menu_items.h"
#include "support/fake_shell.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

// Keeps the environment variables that start-up reads, and restores them.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            value ? setenv(name, value, 1) : unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : m_saved) {
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

class Run : public testing::Test {
protected:
    void SetUp() override {
        data_home = std::filesystem::temp_directory_path() / ("run-test-" + std::to_string(::getpid()));
        environment.emplace(
            std::initializer_list<std::pair<const char*, const char*>>{{"XDG_DATA_HOME", data_home.c_str()},
                                                                       {"LANGUAGE", nullptr},
                                                                       {"LC_ALL", nullptr},
                                                                       {"LC_MESSAGES", nullptr},
                                                                       {"LANG", "en_US.UTF-8"}});
    }
    void TearDown() override {
        environment.reset();
        std::filesystem::remove_all(data_home);
    }

    int run(std::vector<std::string> args) {
        return kestmor::run_with(backend, std::move(args), [] { return kestmor::build_context({}); });
    }

    // Keeps the built app's windows for inspection once the loop has ended.
    void keep_windows() {
        backend.configure = [this](fake::FakeApp& app) {
            app.while_running = [this](fake::FakeApp& running) {
                for (const auto& settings : running.created) {
                    windows.push_back(settings);
                }
                app_state_at_start = running.try_state<kestmor::SharedAppState>() != nullptr;
                if (app_state_at_start) {
                    const auto state = running.state<kestmor::SharedAppState>().lock();
                    app_state_empty = state->ready_shots.empty() && state->session_shots.empty() &&
                                      !state->pending && !state->last_notify &&
                                      state->capture_origin.empty() && !state->capture_busy;
                }
                context_origin = running.state<kestmor::AppContext>().config.service_origin;
            };
        };
    }

    const webshell::WindowSettings* window(std::string_view label) const {
        for (const auto& settings : windows) {
            if (settings.label == label) {
                return &settings;
            }
        }
        return nullptr;
    }

    std::filesystem::path data_home;
    std::optional<ScopedEnvironment> environment;
    fake::FakeBackend backend;
    std::vector<webshell::WindowSettings> windows;
    bool app_state_at_start = false;
    bool app_state_empty = false;
    std::string context_origin;
};

TEST_F(Run, RegistersTheServicesInTheirOrder) {
    EXPECT_EQ(run({"kestmor"}), 0);
    EXPECT_EQ(backend.service_order,
              (std::vector<std::string>{"single-instance", "deep-link", "opener", "dialogs", "notifications",
                                        "launch-at-login", "updater", "window-state", "global-shortcut"}));
    EXPECT_EQ(backend.args, std::vector<std::string>{"kestmor"});
}

TEST_F(Run, SetupCreatesTheMainAndQuickWindows) {
    keep_windows();
    EXPECT_EQ(run({"kestmor"}), 0);
    EXPECT_TRUE(app_state_at_start);
    EXPECT_TRUE(app_state_empty);
    EXPECT_FALSE(context_origin.empty());

    const auto* main = window("main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->page.location, "index.html");
    EXPECT_EQ(main->page.kind, webshell::WindowPage::Kind::app_page);
    EXPECT_EQ(main->title, "Kestmor");
    EXPECT_EQ(main->inner_size.width, 1200);
    EXPECT_EQ(main->inner_size.height, 820);
    ASSERT_TRUE(main->min_inner_size);
    EXPECT_EQ(main->min_inner_size->width, 400);
    EXPECT_EQ(main->min_inner_size->height, 560);
    EXPECT_TRUE(main->visible);
    EXPECT_TRUE(main->resizable);
    EXPECT_TRUE(main->decorations);
    EXPECT_FALSE(main->always_on_top);
    EXPECT_EQ(main->file_drops, webshell::FileDrops::off);
    EXPECT_TRUE(main->zoom_hotkeys);
    EXPECT_EQ(main->page_load, webshell::PageLoad::at_once);
    EXPECT_EQ(main->drawing, webshell::PageDrawing::accelerated);
    EXPECT_EQ(main->background_colour, kestmor::start_page_background);
    // A page of the service that cannot be loaded leads back to the start page; other origins do not.
    ASSERT_TRUE(main->load_failed_handler);
    const auto instead = main->load_failed_handler({*webshell::parse_url(context_origin + "/chat/x")});
    ASSERT_TRUE(instead);
    EXPECT_EQ(instead->kind, webshell::WindowPage::Kind::app_page);
    EXPECT_EQ(instead->location, "index.html#/chat/x");
    EXPECT_FALSE(main->load_failed_handler({*webshell::parse_url("https://example.com/chat/x")}));

    const auto* quick = window("quick");
    ASSERT_NE(quick, nullptr);
    EXPECT_EQ(quick->page.location, "quick.html");
    EXPECT_EQ(quick->title, "Kestmor quick ask");
    EXPECT_EQ(quick->inner_size.width, 680);
    EXPECT_EQ(quick->inner_size.height, 156);
    EXPECT_FALSE(quick->resizable);
    EXPECT_FALSE(quick->visible);
    EXPECT_FALSE(quick->decorations);
    EXPECT_TRUE(quick->always_on_top);
    EXPECT_TRUE(quick->centered);
    EXPECT_EQ(quick->file_drops, webshell::FileDrops::off);
    // Its page loads after the main window's, so that it takes nothing from the start the user waits for.
    EXPECT_EQ(quick->page_load, webshell::PageLoad::after_other_windows);
    EXPECT_EQ(quick->drawing, webshell::PageDrawing::software);
    EXPECT_EQ(quick->background_colour, kestmor::quick_page_background);
    EXPECT_FALSE(quick->load_failed_handler);
}

TEST_F(Run, HiddenFlagKeepsTheMainWindowInvisible) {
    keep_windows();
    EXPECT_EQ(run({"kestmor", "--autostart", "--hidden"}), 0);
    ASSERT_NE(window("main"), nullptr);
    EXPECT_FALSE(window("main")->visible);
}

TEST_F(Run, ALaunchLinkBecomesTheStartRoute) {
    keep_windows();
    EXPECT_EQ(run({"kestmor", "kestmor://computer", "kestmor://ask"}), 0);
    EXPECT_EQ(window("main")->page.location, "index.html#/computer");
}

TEST_F(Run, ALaunchHandedOverDuringStartUpShowsTheMainWindowOnceItExists) {
    bool shown = false;
    backend.configure = [&](fake::FakeApp& app) {
        // The running instance takes the hand-over as soon as its loop runs, before setup has made a window.
        app.send_second_launch({{"kestmor"}, "/"});
        app.while_running = [&](fake::FakeApp& running) {
            shown = running.fake_window("main") && running.fake_window("main")->visible;
        };
    };
    EXPECT_EQ(run({"kestmor", "--hidden"}), 0);
    EXPECT_TRUE(shown);
}

TEST_F(Run, GermanTextsFollowThePreferredLanguage) {
    ScopedEnvironment german({{"LANG", "de_CH.UTF-8"}});
    keep_windows();
    EXPECT_EQ(run({"kestmor"}), 0);
    EXPECT_EQ(window("quick")->title, "Kestmor Schnellfrage");
    EXPECT_EQ(window("main")->title, "Kestmor");
}

TEST_F(Run, AFailedBuildEndsWithStatus101) {
    backend.build_error = "no display";
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"kestmor"}), 101);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Kestmor could not start: no display\n");
}

TEST_F(Run, AFailedSetupEndsWithStatus101) {
    for (const char* label : {"main", "quick"}) {
        backend.configure = [label](fake::FakeApp& app) { app.failing_labels = {label}; };
        testing::internal::CaptureStderr();
        EXPECT_EQ(run({"kestmor"}), 101);
        EXPECT_EQ(
            testing::internal::GetCapturedStderr(),
            std::string("Failed to setup app: error encountered during setup hook: cannot create window `") +
                label + "`\n");
    }
}

TEST_F(Run, AnExceptionOutOfSetupIsASetupError) {
    bool ran_on = false;
    backend.configure = [&](fake::FakeApp& app) {
        app.throwing_labels = {"quick"};
        app.while_running = [&](fake::FakeApp&) { ran_on = true; };
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"kestmor"}), 101);
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "Failed to setup app: error encountered during setup hook: the main-thread job failed: the toolkit "
        "threw while making window `quick`\n");
    EXPECT_FALSE(ran_on);
}

TEST_F(Run, SetupBuildsTheMenusTheTrayAndTheShortcuts) {
    bool registered = false;
    backend.configure = [&](fake::FakeApp& app) {
        app.while_running = [&](fake::FakeApp& running) {
            registered = running.app_menu && running.tray_icons.size() == 1 &&
                         running.shortcuts.size() == 2 && running.try_state<kestmor::MenuItems>() &&
                         running.fake_launch_at_login();
        };
    };
    EXPECT_EQ(run({"kestmor"}), 0);
    EXPECT_TRUE(registered);
}

TEST_F(Run, AMenuOrTheTrayIconThatCannotBeMadeEndsSetup) {
    const std::vector<std::pair<std::function<void(fake::FakeApp&)>, std::string>> cases = {
        {[](fake::FakeApp& app) { app.failing_menu = 0; }, "cannot create the menu"},
        {[](fake::FakeApp& app) { app.app_menu_fails = true; }, "cannot set the app menu"},
        {[](fake::FakeApp& app) { app.failing_menu = 1; }, "cannot create the menu"},
        {[](fake::FakeApp& app) { app.tray_icon_fails = true; }, "cannot create the tray icon"},
    };
    for (const auto& [fail, error] : cases) {
        backend.configure = fail;
        testing::internal::CaptureStderr();
        EXPECT_EQ(run({"kestmor"}), 101) << error;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Failed to setup app: error encountered during setup hook: " + error + "\n");
    }
}

// An update's restart ends the program as Quit does: the exit event, the runtime stopped (its tasks told
// and waited for), the application gone; only then is the process replaced, from the main thread. One that
// cannot start says that the new version starts next time.
TEST_F(Run, ARestartEndsTheProgramInOrderBeforeReplacingIt) {
    std::vector<std::string> order;
    std::mutex order_mutex;
    const auto note = [&](std::string what) {
        std::lock_guard lock(order_mutex);
        order.push_back(std::move(what));
    };
    const auto main_thread = std::this_thread::get_id();
    backend.configure = [&](fake::FakeApp& app) {
        app.on_destroyed = [&] { note("app destroyed"); };
        app.while_running = [&](fake::FakeApp& running) {
            running.runtime().spawn_blocking([&running, &note] {
                while (!running.runtime().stopping()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                note("task told of the end");
            });
            const bool accepted = running.restart([&] {
                note(std::this_thread::get_id() == main_thread ? "restart on the main thread"
                                                               : "restart elsewhere");
                return std::string("no such program");
            });
            note(accepted ? "restart accepted" : "restart refused");
            // A second request while the program ends changes nothing.
            note(running.restart([] { return std::string(); }) ? "second accepted" : "second refused");
        };
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"kestmor", "--hidden"}), 1);
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "kestmor: update installed, but the program could not restart: no such program; the new version "
        "starts the next time Kestmor starts\n");
    EXPECT_EQ(order, (std::vector<std::string>{"restart accepted", "second refused", "task told of the end",
                                               "app destroyed", "restart on the main thread"}));
}

// Only the user starts an install: the program restarted into the new version comes back with its window,
// also when it had been started hidden at login; every other argument is repeated as it was.
TEST_F(Run, ARestartAfterAnUpdateDropsTheStartHiddenFlag) {
    const auto settings = kestmor::updater_settings(
        kestmor::build_context({}), {"/opt/kestmor", "--hidden", "kestmor://chat", "--hidden"});
    EXPECT_EQ(settings.restart_args, (std::vector<std::string>{"/opt/kestmor", "kestmor://chat"}));
}

TEST_F(Run, ARefusedShortcutIsReportedAndSetupGoesOn) {
    bool ready = false;
    backend.configure = [&](fake::FakeApp& app) {
        app.refused_shortcuts["Ctrl+Shift+O"] =
            "Ctrl+Shift+O: BadAccess (attempt to access private resource denied)";
        app.fake_launch_at_login()->failing = {"status"};
        app.while_running = [&](fake::FakeApp& running) {
            ready = running.tray_icons.size() == 1 &&
                    running.shortcuts == std::vector<webshell::Shortcut>{kestmor::quick_window_shortcut()};
        };
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"kestmor"}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kestmor: shortcut not registered: Ctrl+Shift+O: BadAccess (attempt to access private resource "
              "denied)\n");
    EXPECT_TRUE(ready);
}

} // namespace

namespace kestmor {
namespace {

TEST(ShellConfigOfContext, CarriesTheIdentitySchemesAndPolicy) {
    auto constants = compiled_in_constants();
    constants.service_origin = "https://service.test";
    const AppContext context = build_context({}, constants);
    const webshell::ShellConfig config = shell_config(context);
    EXPECT_EQ(config.product_name, "Kestmor");
    EXPECT_EQ(config.version, context.config.version);
    EXPECT_EQ(config.identifier, "com.kestmor.desktop");
    EXPECT_EQ(config.deep_link_schemes, std::vector<std::string>{"kestmor"});
    EXPECT_EQ(config.content_security_policy, context.config.content_security_policy);
    EXPECT_EQ(config.pages, &context.pages);
    EXPECT_EQ(config.default_icon.size(), context.default_icon.size());
}

} // namespace
} // namespace kestmor

namespace {

// Background work learns that the program ends as soon as the loop has ended, before the exit's own work
// (stopping the agents) runs, so that an update cannot go on to install and restart meanwhile.
TEST(AppRun, TheRuntimeIsStoppingByTheExitEvent) {
    auto app = fake::make_app({});
    std::vector<std::pair<webshell::RunEventKind, bool>> seen;
    app->run([&](webshell::App& running, const webshell::RunEvent& event) {
        seen.emplace_back(event.kind, running.runtime().stopping());
    });
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), std::pair(webshell::RunEventKind::exit, true));
    for (std::size_t index = 0; index + 1 < seen.size(); ++index) {
        EXPECT_FALSE(seen[index].second) << static_cast<int>(seen[index].first);
    }
}

TEST(AppSetup, AnExceptionThrownBySetupItselfEndsTheProgramAsASetupError) {
    webshell::AppParts parts;
    bool ready_seen = false;
    parts.setup = [](webshell::App&) -> std::expected<void, std::string> {
        throw std::logic_error("the tray host object is broken");
    };
    auto app = fake::make_app(std::move(parts));
    testing::internal::CaptureStderr();
    const int status = app->run([&](webshell::App&, const webshell::RunEvent& event) {
        ready_seen = ready_seen || event.kind == webshell::RunEventKind::ready;
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to setup app: error encountered during setup hook: the tray host object is broken\n");
    EXPECT_EQ(status, 101);
    EXPECT_FALSE(ready_seen);
}

} // namespace
