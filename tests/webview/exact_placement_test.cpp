// A window with exact placement in a real X server: not resizable, undecorated and always on top, it covers
// exactly the rectangle it is given (the whole screen, as the capture window does, or a part of it when no
// window manager runs), and the keys typed then reach its page. Runs the GTK backend, so it needs an X
// display; with_window_manager.sh runs it under a window manager too.
#include "config/embedded_page_table.h"
#include "webshell/core/app.h"
#include "webshell/core/app_builder.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* window_title = "Kestmor exact placement probe";

struct Host {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> keys;

    bool wait_for_key(const std::string& key, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return std::ranges::find(keys, key) != keys.end(); });
    }
};

std::string output_of(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) {
            output += buffer;
        }
        pclose(pipe);
    }
    return output;
}

struct Geometry {
    long window = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Geometry& other) const {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
    friend void PrintTo(const Geometry& geometry, std::ostream* out) {
        *out << geometry.width << "x" << geometry.height << " at (" << geometry.x << ", " << geometry.y
             << ")";
    }
};

// Where the X server shows the probe window (its own area, decorations of a window manager left out).
std::optional<Geometry> probe_geometry() {
    const auto shell = output_of(std::string(KESTMOR_XDOTOOL) + " search --onlyvisible --name '^" +
                                 window_title + "$' getwindowgeometry --shell");
    Geometry geometry;
    if (std::sscanf(shell.c_str(), "WINDOW=%ld\nX=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &geometry.window,
                    &geometry.x, &geometry.y, &geometry.width, &geometry.height) != 5) {
        return std::nullopt;
    }
    return geometry;
}

// The probe's geometry once it has stayed the same for a moment (a window manager may still place it).
std::optional<Geometry> settled_geometry(const Geometry& wanted) {
    std::optional<Geometry> last;
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::this_thread::sleep_for(100ms);
        const auto now = probe_geometry();
        if (now && last && *now == *last && *now == wanted) {
            return now;
        }
        last = now;
    }
    return last;
}

webshell::WindowSettings exact_window() {
    webshell::WindowSettings settings;
    settings.label = "exact";
    settings.page = webshell::WindowPage::app("keys.html");
    settings.title = window_title;
    settings.visible = false;
    settings.resizable = false;
    settings.decorations = false;
    settings.always_on_top = true;
    settings.placement = webshell::WindowPlacement::exact;
    return settings;
}

// Runs an app with the exact window and `drive` on a thread of its own; the app ends when `drive` returns.
void run_app(Host& host, const std::function<void(webshell::App&)>& drive) {
    static const auto pages = kestmor::embedded_page_table();
    webshell::CommandGrants grants;
    webshell::Grant grant;
    grant.context = webshell::GrantContext::local;
    grant.windows = {"exact"};
    grants.allow["key"] = {grant};
    webshell::ShellConfig config;
    config.product_name = "Kestmor exact placement probe";
    config.identifier = "com.kestmor.exact-placement-probe";
    config.pages = &pages;
    config.command_grants = &grants;
    config.content_security_policy = {{"default-src", "'self'"}, {"script-src", "'self'"}};

    webshell::AppBuilder builder;
    builder.invoke_handler([&host](webshell::App&, webshell::Invocation& call) {
        if (call.command != "key") {
            return false;
        }
        {
            std::lock_guard lock(host.mutex);
            host.keys.push_back(std::get<json>(call.args).at("key").get<std::string>());
        }
        call.reply.resolve(nullptr);
        host.changed.notify_all();
        return true;
    });
    builder.setup([](webshell::App& app) -> std::expected<void, std::string> {
        if (auto made = app.create_window(exact_window()); !made) {
            return std::unexpected(made.error());
        }
        return {};
    });
    auto backend = webshell::make_backend();
    auto app = builder.build(*backend, config, {"kestmor_webview_tests"});
    ASSERT_TRUE(app) << app.error();
    std::thread driver([&] {
        drive(**app);
        (*app)->exit(0);
    });
    (*app)->run({});
    driver.join();
}

// Places the window as the capture does: position and size in physical pixels, then show and focus.
void place(webshell::App& app, const Geometry& area) {
    const auto window = app.window("exact");
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->set_position({area.x, area.y}));
    ASSERT_TRUE(window->set_size({area.width, area.height}));
    ASSERT_TRUE(window->show());
    ASSERT_TRUE(window->focus());
}

// What the test's X server shows, from the first monitor that GDK reports.
Geometry first_monitor(webshell::App& app) {
    const auto monitors = app.monitors();
    if (!monitors || monitors->empty()) {
        ADD_FAILURE() << "no monitor";
        return {};
    }
    const auto& monitor = monitors->front();
    return {0, monitor.position.x, monitor.position.y, monitor.size.width, monitor.size.height};
}

TEST(ExactPlacement, CoversTheWholeMonitorAndTakesTheKeys) {
    Host host;
    run_app(host, [&](webshell::App& app) {
        ASSERT_TRUE(host.wait_for_key("loaded", 60s)) << "the page did not load";
        const Geometry monitor = first_monitor(app);
        place(app, monitor);
        const auto shown = settled_geometry(monitor);
        ASSERT_TRUE(shown) << "the window is not shown";
        EXPECT_EQ(*shown, monitor);
        // A window manager that would keep the window off its panels is asked to show it full screen.
        const bool managed =
            output_of(std::string(KESTMOR_XPROP) + " -root _NET_SUPPORTING_WM_CHECK").find("window id") !=
            std::string::npos;
        const auto state = output_of(std::string(KESTMOR_XPROP) + " -id " + std::to_string(shown->window) +
                                     " _NET_WM_STATE");
        EXPECT_EQ(state.find("_NET_WM_STATE_FULLSCREEN") != std::string::npos, managed) << state;
        ASSERT_EQ(std::system((std::string(KESTMOR_XDOTOOL) + " key Escape").c_str()), 0);
        EXPECT_TRUE(host.wait_for_key("Escape", 5s)) << "the key did not reach the page";
    });
}

TEST(ExactPlacement, TakesAnyPlaceAndSizeWithoutAWindowManager) {
    Host host;
    run_app(host, [&](webshell::App& app) {
        ASSERT_TRUE(host.wait_for_key("loaded", 60s)) << "the page did not load";
        // Larger than the window's default size, which a window that is not resizable would keep.
        const Geometry area{0, 120, 60, 1000, 700};
        place(app, area);
        const auto shown = settled_geometry(area);
        ASSERT_TRUE(shown) << "the window is not shown";
        EXPECT_EQ(*shown, area);
        // Moved and resized again while shown, as a capture that reuses the window does.
        const Geometry smaller{0, 10, 20, 400, 300};
        place(app, smaller);
        const auto moved = settled_geometry(smaller);
        ASSERT_TRUE(moved);
        EXPECT_EQ(*moved, smaller);
    });
}

} // namespace
