// A window whose page waits for the other windows' pages (PageLoad::after_other_windows), in real web
// views: its page loads only after the others have loaded, and at once when the window is shown before
// then. Runs the GTK backend, so it needs an X display.
#include "config/embedded_page_table.h"
#include "webshell/core/app.h"
#include "webshell/core/app_builder.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr auto page_timeout = 60s;
constexpr auto answer_delay = 2500ms;

// When each window's page began loading and when it had loaded (milliseconds since the epoch).
struct PageTimes {
    double began = 0;
    double loaded = 0;
};

struct Host {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, PageTimes> loaded;

    bool wait_for(const std::string& label, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return loaded.contains(label); });
    }
    PageTimes times(const std::string& label) {
        std::lock_guard lock(mutex);
        return loaded.at(label);
    }
};

// A listener on the loopback. Silent, it takes connections and never answers, so a page loaded from it
// stays loading; answering, it serves one small page to every request, a while after it came, and notes
// when it answered last.
class LoopbackServer {
public:
    enum class Mode { silent, answering };

    explicit LoopbackServer(Mode mode) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 8) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        m_port = ntohs(address.sin_port);
        if (mode == Mode::answering) {
            m_answering = std::jthread([this](std::stop_token stop) { answer(stop); });
        }
    }
    ~LoopbackServer() {
        if (m_fd >= 0) {
            ::shutdown(m_fd, SHUT_RDWR);
        }
        if (m_answering.joinable()) {
            m_answering.request_stop();
            m_answering.join();
        }
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }
    bool ready() const { return m_port != 0; }
    // When the last answer went out, in milliseconds since the epoch.
    double answered_at() const { return m_answered_at.load(); }

private:
    void answer(const std::stop_token& stop) {
        const std::string body = "<!doctype html><title>remote</title><p>remote</p>";
        std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n";
        response += "Content-Length: ";
        response += std::to_string(body.size());
        response += "\r\n\r\n";
        response += body;
        while (!stop.stop_requested()) {
            const int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0) {
                return;
            }
            char request[4096];
            [[maybe_unused]] const auto received = ::recv(client, request, sizeof request, 0);
            // Longer than the waiting page's moment of calm: the local page is long loaded by then.
            std::this_thread::sleep_for(answer_delay);
            m_answered_at =
                std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
                    .count();
            [[maybe_unused]] const auto sent = ::send(client, response.data(), response.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    int m_fd;
    int m_port = 0;
    std::atomic<double> m_answered_at{0};
    std::jthread m_answering;
};

webshell::WindowSettings window(std::string label, webshell::WindowPage page, webshell::PageLoad load,
                                bool visible) {
    webshell::WindowSettings settings;
    settings.label = std::move(label);
    settings.page = std::move(page);
    settings.title = "Kestmor page load probe";
    settings.inner_size = {320, 200};
    settings.visible = visible;
    settings.page_load = load;
    return settings;
}

// Runs an app whose setup makes the given windows, with `drive` on a thread of its own; `drive` answers
// whether all went as expected, and the app ends then.
bool run_app(Host& host, std::vector<webshell::WindowSettings> windows,
             const std::function<bool(webshell::App&)>& drive) {
    static const auto pages = kestmor::embedded_page_table();
    webshell::CommandGrants grants;
    webshell::Grant grant;
    grant.context = webshell::GrantContext::local;
    for (const auto& settings : windows) {
        grant.windows.push_back(settings.label);
    }
    grants.allow["loaded"] = {grant};
    webshell::ShellConfig config;
    config.product_name = "Kestmor page load probe";
    config.identifier = "com.kestmor.page-load-probe";
    config.pages = &pages;
    config.command_grants = &grants;
    config.content_security_policy = {{"default-src", "'self'"}, {"script-src", "'self'"}};

    webshell::AppBuilder builder;
    builder.invoke_handler([&host](webshell::App&, webshell::Invocation& call) {
        if (call.command != "loaded") {
            return false;
        }
        const json& args = std::get<json>(call.args);
        {
            std::lock_guard lock(host.mutex);
            host.loaded[call.window->label()] = {args.at("began").get<double>(),
                                                 args.at("loaded").get<double>()};
        }
        call.reply.resolve(nullptr);
        host.changed.notify_all();
        return true;
    });
    builder.setup([windows](webshell::App& app) -> std::expected<void, std::string> {
        for (const auto& settings : windows) {
            if (auto made = app.create_window(settings); !made) {
                return std::unexpected(made.error());
            }
        }
        return {};
    });
    auto backend = webshell::make_backend();
    auto app = builder.build(*backend, config, {"kestmor_webview_tests"});
    if (!app) {
        ADD_FAILURE() << app.error();
        return false;
    }
    bool passed = false;
    std::thread driver([&] {
        passed = drive(**app);
        (*app)->exit(0);
    });
    (*app)->run({});
    driver.join();
    return passed;
}

TEST(WaitingPage, LoadsOnlyOnceTheOtherWindowsHaveLoadedTheirRemotePages) {
    LoopbackServer server(LoopbackServer::Mode::answering);
    ASSERT_TRUE(server.ready());
    Host host;
    // Like the program's main window: a local start page that sits loaded for a while, then hands over to a
    // remote page that takes a while to come.
    const bool passed =
        run_app(host,
                {window("first", webshell::WindowPage::app("loaded.html#" + server.url()),
                        webshell::PageLoad::at_once, true),
                 window("waiting", webshell::WindowPage::app("loaded.html"),
                        webshell::PageLoad::after_other_windows, false)},
                [&](webshell::App&) {
                    return host.wait_for("first", page_timeout) && host.wait_for("waiting", page_timeout);
                });
    ASSERT_TRUE(passed) << "a page never reported that it had loaded";
    // The waiting page's navigation began after the remote page had come, not while the start page sat.
    ASSERT_GT(server.answered_at(), 0) << "the waiting page loaded before the remote page was even asked for";
    EXPECT_GE(host.times("waiting").began, server.answered_at());
}

TEST(WaitingPage, LoadsAtOnceWhenItsWindowIsShownBeforeItsTurn) {
    LoopbackServer server(LoopbackServer::Mode::silent);
    ASSERT_TRUE(server.ready());
    Host host;
    bool loaded_while_hidden = true;
    bool visible_before_loaded = true;
    bool visible_once_loaded = false;
    const bool passed = run_app(
        host,
        {window("first", webshell::WindowPage::remote(server.url()), webshell::PageLoad::at_once, true),
         window("waiting", webshell::WindowPage::app("loaded.html"), webshell::PageLoad::after_other_windows,
                false)},
        [&](webshell::App& app) {
            // The first page never comes, so the waiting one is not due; it stays unloaded until shown. On a
            // busy machine setup itself may take a while.
            const auto deadline = std::chrono::steady_clock::now() + page_timeout;
            while (!app.window("waiting") && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(20ms);
            }
            loaded_while_hidden = host.wait_for("waiting", 2s);
            const auto waiting = app.window("waiting");
            if (!waiting || !waiting->show()) {
                return false;
            }
            // The window appears with its page, not before it.
            visible_before_loaded = waiting->is_visible().value_or(true);
            if (!host.wait_for("waiting", page_timeout)) {
                return false;
            }
            const auto shown_by = std::chrono::steady_clock::now() + 10s;
            while (!visible_once_loaded && std::chrono::steady_clock::now() < shown_by) {
                visible_once_loaded = waiting->is_visible().value_or(false);
                std::this_thread::sleep_for(20ms);
            }
            return true;
        });
    EXPECT_FALSE(loaded_while_hidden) << "the page loaded while the first page was still loading";
    ASSERT_TRUE(passed) << "the page did not load when its window was shown";
    EXPECT_FALSE(visible_before_loaded) << "the window appeared before its page had loaded";
    EXPECT_TRUE(visible_once_loaded) << "the window did not appear once its page had loaded";
}

} // namespace
