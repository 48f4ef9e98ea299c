// The shell's pickers, system opener and file drops in the real GTK backend: a picker cancelled with Escape
// or answered with a typed path (xdotool, under a window manager that gives the picker the focus), the
// opener's default application for a URL through a handler of our own, and revealing a path through a
// stand-in file manager on a private session bus or, with none there, through the parent folder's default
// application. Each case runs in a process of its own, so that the XDG folders it sets are the ones GLib
// reads.
#include "config/embedded_page_table.h"
#include "webshell/core/app.h"
#include "webshell/core/app_builder.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Serves as both the product name and the window's title, and is the name xdotool searches for.
constexpr const char* window_title = "Kestmor services probe";

// Collects the command's whole standard output line by line; empty if the pipe could not be
// opened.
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

// Wraps text in single quotes for the shell, each quote inside closing the quoting, adding an
// escaped quote and reopening; for example it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Runs the tool at KESTMOR_XDOTOOL through the shell; true only on exit status 0.
bool xdotool(const std::string& arguments) {
    return std::system((std::string(KESTMOR_XDOTOOL) + " " + arguments).c_str()) == 0;
}

// The focused window's id with its trailing newline, or empty if xdotool fails; probe_window's
// output has the same shape, so the two compare directly and match only when the search finds
// exactly one window.
std::string active_window() {
    return output_of(std::string(KESTMOR_XDOTOOL) + " getactivewindow 2>/dev/null");
}

std::string probe_window() {
    return output_of(std::string(KESTMOR_XDOTOOL) + " search --onlyvisible --name '" + window_title + "'");
}

// Waits until the probe window has the focus, so that the picker's focus can be told from it.
bool wait_for_probe_focus() {
    // 200 tries 100 ms apart give the window manager about 20 seconds.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto active = active_window();
        if (!active.empty() && active == probe_window()) {
            return true;
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Waits until a window other than the probe window has the focus: the picker, which has no title.
bool wait_for_picker_focus() {
    // Taken once, before the picker opens, so a focus change to any other window counts as the
    // picker.
    const auto probe = probe_window();
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto active = active_window();
        if (!active.empty() && active != probe) {
            return true;
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Whether the main loop answers a call promptly while the test's picker is open.
bool main_loop_answers(webshell::App& app) {
    // Five round trips, each within a second; a picker that blocked the main loop would stall the
    // call and fail this.
    for (int round = 0; round < 5; ++round) {
        const auto started = std::chrono::steady_clock::now();
        auto answered = app.main_thread().call<int>([] { return std::expected<int, std::string>(1); });
        if (!answered || std::chrono::steady_clock::now() - started > 1s) {
            return false;
        }
    }
    return true;
}

struct TempDir {
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "kestmor-services-XXXXXX").string();
        // mkdtemp fills in the six X's in place, so the pattern must be a writable buffer.
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        // Errors are ignored so that the destructor never throws.
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

// Runs an application with the opener and the dialogs and one visible window; `drive` runs on a thread of
// its own once the window's page has had time to show, and the application ends after it.
template <class Drive>
void run_probe(Drive drive) {
    // A local whose address goes into config, so it must outlive the app, which it does within
    // this function.
    const auto pages = kestmor::embedded_page_table();
    webshell::CommandGrants grants;
    webshell::ShellConfig config;
    config.product_name = window_title;
    config.identifier = "com.kestmor.services-probe";
    config.pages = &pages;
    config.command_grants = &grants;
    config.content_security_policy = {{"default-src", "'self'"}, {"style-src", "'self' 'unsafe-inline'"}};

    webshell::AppBuilder builder;
    // Only the opener and the dialogs are turned on; the cases reach them through app.opener() and
    // app.dialogs().
    builder.opener().dialogs();
    builder.invoke_handler([](webshell::App&, webshell::Invocation&) { return true; });
    builder.setup([](webshell::App& app) -> std::expected<void, std::string> {
        webshell::WindowSettings settings;
        settings.label = "probe";
        settings.page = webshell::WindowPage::app("loaded.html");
        settings.title = window_title;
        settings.inner_size = {480, 360};
        auto window = app.create_window(std::move(settings));
        if (!window) {
            return std::unexpected(window.error());
        }
        return {};
    });
    auto backend = webshell::make_backend();
    auto app = builder.build(*backend, config, {"kestmor_webview_tests"});
    ASSERT_TRUE(app) << app.error();
    // The driver waits a second for the page to show, runs `drive`, then asks the app to exit,
    // which lets run return on this thread; `app` outlives the driver because the join comes
    // before the function returns.
    std::thread driver([&] {
        std::this_thread::sleep_for(1s);
        drive(**app);
        (*app)->exit(0);
    });
    // run makes the test thread the main loop's thread until the driver's exit(0).
    EXPECT_EQ((*app)->run({}), 0);
    driver.join();
}

} // namespace

TEST(Pickers, EscapeAnswersNoneToTheWaitingThreadWhileTheLoopRuns) {
    std::optional<std::expected<webshell::PickedPaths, std::string>> picked;
    bool picker_focused = false;
    bool loop_answered = false;
    bool waited = false;
    run_probe([&](webshell::App& app) {
        auto window = app.window("probe");
        if (!window || !wait_for_probe_focus()) {
            return;
        }
        // pick_files blocks until the picker is answered, so it runs on a std::async thread while
        // this thread drives the picker and checks the loop.
        auto picking = std::async(std::launch::async, [&] { return app.dialogs()->pick_files(window); });
        picker_focused = wait_for_picker_focus();
        loop_answered = main_loop_answers(app);
        // A zero wait that times out shows the picking thread is still waiting while the picker is
        // open.
        waited = picking.wait_for(0s) == std::future_status::timeout;
        xdotool("key Escape");
        // 20 s before giving up; `picked` stays empty if the picker never answers.
        if (picking.wait_for(20s) == std::future_status::ready) {
            picked = picking.get();
        }
    });
    ASSERT_TRUE(picker_focused) << "no picker came up";
    EXPECT_TRUE(loop_answered);
    EXPECT_TRUE(waited);
    ASSERT_TRUE(picked.has_value()) << "the picker never answered";
    ASSERT_TRUE(picked->has_value()) << picked->error();
    // Escape is a success with no paths, not an error.
    EXPECT_EQ(**picked, std::nullopt);
}

TEST(Pickers, ATypedPathIsTheAnswer) {
    TempDir temp;
    const auto chosen = temp.path / "picked-file.txt";
    // Created so that the typed path names a real file.
    std::ofstream(chosen) << "x";
    std::optional<std::expected<webshell::PickedPaths, std::string>> picked;
    bool picker_focused = false;
    run_probe([&](webshell::App& app) {
        auto window = app.window("probe");
        if (!window || !wait_for_probe_focus()) {
            return;
        }
        auto picking = std::async(std::launch::async, [&] { return app.dialogs()->pick_files(window); });
        picker_focused = wait_for_picker_focus();
        // Ctrl+L opens the picker's location entry; the pause lets it appear, and the path is
        // typed at 30 ms a key, quoted for the shell.
        xdotool("key ctrl+l sleep 0.5 type --delay 30 " + quoted(chosen.string()));
        // A separate call so that Return comes half a second after typing has finished.
        xdotool("sleep 0.5 key Return");
        if (picking.wait_for(20s) == std::future_status::ready) {
            picked = picking.get();
        }
    });
    ASSERT_TRUE(picker_focused) << "no picker came up";
    ASSERT_TRUE(picked.has_value()) << "the picker never answered";
    ASSERT_TRUE(picked->has_value()) << picked->error();
    EXPECT_EQ(**picked, (webshell::PickedPaths{{chosen}}));
}

TEST(Pickers, AskedOnTheMainThreadItFailsAtOnce) {
    std::optional<std::expected<std::optional<fs::path>, std::string>> picked;
    run_probe([&](webshell::App& app) {
        // Asking for a picker on the main thread, where its wait would block the loop, comes back
        // as an error.
        auto answer = app.main_thread().call<std::optional<fs::path>>(
            [&] { return app.dialogs()->pick_folder(app.window("probe")); });
        picked = answer;
    });
    ASSERT_TRUE(picked.has_value());
    // An error, not a cancelled pick.
    EXPECT_FALSE(picked->has_value());
}

namespace {

// A default application of our own for the URL scheme "kestmor-test" and for folders, which writes what it
// was given to a file; set up before GLib reads the XDG folders.
struct TestHandler {
    TestHandler() {
        const auto data = temp.path / "data";
        const auto config = temp.path / "config";
        fs::create_directories(data / "applications");
        fs::create_directories(config);
        const auto script = temp.path / "handler";
        // The script appends its arguments, one a line, to opened.part and then renames it to
        // opened, so wait_for_opened finds the file only once the write is whole.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened.string() << ".part'\nmv '"
                              << opened.string() << ".part' '" << opened.string() << "'\n";
        // owner_all makes the script executable for this user.
        fs::permissions(script, fs::perms::owner_all);
        // %u passes one URI or path as a single argument, so a URL with quotes and & reaches the
        // script unchanged.
        std::ofstream(data / "applications" / "kestmor-test-handler.desktop")
            << "[Desktop Entry]\nType=Application\nName=Kestmor test handler\nExec=" << script.string()
            << " %u\nMimeType=x-scheme-handler/kestmor-test;inode/directory;\nNoDisplay=true\n";
        // mimeapps.list under XDG_CONFIG_HOME makes the entry the default for both the scheme and
        // folders.
        std::ofstream(config / "mimeapps.list")
            << "[Default Applications]\n"
               "x-scheme-handler/kestmor-test=kestmor-test-handler.desktop\n"
               "inode/directory=kestmor-test-handler.desktop\n";
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    }

    // What the handler was started with, once it has run.
    std::optional<std::string> wait_for_opened() const {
        // 100 tries 100 ms apart, about 10 seconds; empty if the handler never ran.
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (std::ifstream file(opened); file) {
                std::stringstream text;
                text << file.rdbuf();
                return text.str();
            }
            std::this_thread::sleep_for(100ms);
        }
        return std::nullopt;
    }

    TempDir temp;
    // Declared after temp, so temp.path is already made when this is initialised.
    fs::path opened = temp.path / "opened";
};

using Outcome = std::expected<void, std::string>;

// Empty if there is no answer within 20 s; otherwise the outcome, which get reads once.
std::optional<Outcome> wait_for(std::future<Outcome>& outcome) {
    if (outcome.wait_for(20s) != std::future_status::ready) {
        return std::nullopt;
    }
    return outcome.get();
}

// The shared_ptr keeps the promise alive for as long as the callback, even after the driver has
// stopped waiting for it.
webshell::OpenDone promise_of(std::shared_ptr<std::promise<Outcome>> promise) {
    return [promise](const Outcome& outcome) { promise->set_value(outcome); };
}

// GIO's escaping applies, so a space becomes %20: a folder named "shown folder" gives a URI ending
// in shown%20folder.
std::string file_uri(const fs::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    std::string text = uri;
    g_free(uri);
    g_object_unref(file);
    return text;
}

// A stand-in file manager on the session bus that records the items it is asked to show.
class StandInFileManager {
public:
    StandInFileManager() {
        // The shared session connection, not a private one; the driver thread pushes no context of
        // its own, so the object's calls and the name callbacks are dispatched on the global
        // default main context.
        m_connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!m_connection) {
            return;
        }
        static const char* xml = "<node><interface name='org.freedesktop.FileManager1'>"
                                 "<method name='ShowItems'><arg type='as' direction='in'/>"
                                 "<arg type='s' direction='in'/></method></interface></node>";
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
        m_object = g_dbus_connection_register_object(m_connection, "/org/freedesktop/FileManager1",
                                                     node->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        m_name =
            g_bus_own_name_on_connection(m_connection, "org.freedesktop.FileManager1",
                                         G_BUS_NAME_OWNER_FLAGS_NONE, on_acquired, nullptr, this, nullptr);
    }
    ~StandInFileManager() {
        if (m_name) {
            g_bus_unown_name(m_name);
        }
        if (m_object) {
            g_dbus_connection_unregister_object(m_connection, m_object);
        }
        if (m_connection) {
            g_object_unref(m_connection);
        }
    }

    // Up to 100 waits of 50 ms, about 5 seconds, for on_acquired.
    bool wait_until_named() {
        for (int attempt = 0; attempt < 100 && !m_acquired; ++attempt) {
            std::this_thread::sleep_for(50ms);
        }
        return m_acquired;
    }
    // A copy taken under the lock, since on_call appends on the loop's thread.
    std::vector<std::string> shown() {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }

private:
    static void on_acquired(GDBusConnection*, const gchar*, gpointer self) {
        static_cast<StandInFileManager*>(self)->m_acquired = true;
    }
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        auto& manager = *static_cast<StandInFileManager*>(self);
        GVariantIter* uris = nullptr;
        const gchar* startup_id = nullptr;
        // &s borrows the startup id, which goes unused; the array comes as an iterator that must
        // be freed.
        g_variant_get(parameters, "(as&s)", &uris, &startup_id);
        const gchar* uri = nullptr;
        {
            std::lock_guard lock(manager.m_mutex);
            // g_variant_iter_loop frees each previous value itself, and &s borrows each string,
            // which emplace_back copies.
            while (g_variant_iter_loop(uris, "&s", &uri)) {
                manager.m_shown.emplace_back(uri);
            }
        }
        g_variant_iter_free(uris);
        // An empty reply, since ShowItems returns nothing.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    GDBusConnection* m_connection = nullptr;
    guint m_object = 0;
    guint m_name = 0;
    std::atomic<bool> m_acquired = false;
    std::mutex m_mutex;
    std::vector<std::string> m_shown;
};

} // namespace

TEST(Opener, AUrlGoesToTheApplicationOfItsScheme) {
    TestHandler handler;
    std::optional<Outcome> outcome;
    run_probe([&](webshell::App& app) {
        auto done = std::make_shared<std::promise<Outcome>>();
        auto finished = done->get_future();
        // The quotes and & in the URL must reach the handler as one argument, written back with a
        // newline.
        app.opener()->open_url("kestmor-test://open/this?x=1&y='2'", promise_of(done));
        outcome = wait_for(finished);
    });
    ASSERT_TRUE(outcome.has_value()) << "the opener never answered";
    EXPECT_TRUE(outcome->has_value()) << outcome->error();
    EXPECT_EQ(handler.wait_for_opened(), "kestmor-test://open/this?x=1&y='2'\n");
}

TEST(Opener, AUrlWithoutAnApplicationFailsWithAText) {
    TestHandler handler;
    std::optional<Outcome> outcome;
    run_probe([&](webshell::App& app) {
        auto done = std::make_shared<std::promise<Outcome>>();
        auto finished = done->get_future();
        // The handler's mimeapps.list sets no default for the kestmor-nobody scheme.
        app.opener()->open_url("kestmor-nobody://x", promise_of(done));
        outcome = wait_for(finished);
    });
    ASSERT_TRUE(outcome.has_value()) << "the opener never answered";
    ASSERT_FALSE(outcome->has_value());
    EXPECT_FALSE(outcome->error().empty());
}

TEST(Opener, RevealAsksTheFileManagerToShowThePath) {
    TestHandler handler;
    // The space in the name checks that the file manager is given an escaped URI.
    const auto target = handler.temp.path / "shown folder";
    fs::create_directories(target);
    std::optional<Outcome> outcome;
    std::vector<std::string> shown;
    bool named = false;
    // Ends after the loop, on the main thread, where GDBus calls it.
    std::unique_ptr<StandInFileManager> manager;
    run_probe([&](webshell::App& app) {
        // Made on the driver thread once the loop runs, so the name is granted while the loop
        // dispatches.
        manager = std::make_unique<StandInFileManager>();
        named = manager->wait_until_named();
        auto done = std::make_shared<std::promise<Outcome>>();
        auto finished = done->get_future();
        app.opener()->reveal_path(target, promise_of(done));
        outcome = wait_for(finished);
        shown = manager->shown();
    });
    ASSERT_TRUE(named) << "the stand-in did not get its name";
    ASSERT_TRUE(outcome.has_value()) << "the opener never answered";
    EXPECT_TRUE(outcome->has_value()) << outcome->error();
    // Exactly the target's URI, and the handler never started, so reveal did not fall back to
    // opening the folder.
    EXPECT_EQ(shown, std::vector<std::string>{file_uri(target)});
    EXPECT_FALSE(fs::exists(handler.opened));
}

TEST(Opener, WithoutAFileManagerRevealOpensTheParentFolder) {
    TestHandler handler;
    const auto folder = handler.temp.path / "parent";
    fs::create_directories(folder);
    // A file, not a folder: with no file manager named on the bus, reveal opens the folder that
    // holds it.
    const auto target = folder / "file.txt";
    std::ofstream(target) << "x";
    std::optional<Outcome> outcome;
    run_probe([&](webshell::App& app) {
        auto done = std::make_shared<std::promise<Outcome>>();
        auto finished = done->get_future();
        app.opener()->reveal_path(target, promise_of(done));
        outcome = wait_for(finished);
    });
    ASSERT_TRUE(outcome.has_value()) << "the opener never answered";
    EXPECT_TRUE(outcome->has_value()) << outcome->error();
    // The handler takes URIs; the desktop hands it a local folder as its path.
    EXPECT_EQ(handler.wait_for_opened(), folder.string() + "\n");
}
