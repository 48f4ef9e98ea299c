#include "lib/startup/run_events.h"
#include "lib/startup/second_instance.h"
#include "support/app_fixture.h"
#include "webshell/core/second_launch.h"

#include <gtest/gtest.h>

namespace {

TEST(SecondLaunchMessage, RoundTripsArgumentsAsBytes) {
    const webshell::SecondLaunch launch{
        {"/usr/bin/kestmor", "kestmor://chat/x", std::string("\xff\x00z", 3), "", "--hidden"}, "/home/u"};
    EXPECT_EQ(webshell::decode_second_launch(webshell::encode_second_launch(launch)), launch);
    EXPECT_EQ(webshell::decode_second_launch(webshell::encode_second_launch({})), webshell::SecondLaunch{});
}

TEST(SecondLaunchMessage, RefusesAnythingButOneWholeMessage) {
    const auto message = webshell::encode_second_launch({{"kestmor", "a"}, "/"});
    EXPECT_FALSE(webshell::decode_second_launch(""));
    EXPECT_FALSE(webshell::decode_second_launch("hello"));
    EXPECT_FALSE(webshell::decode_second_launch(message.substr(0, message.size() - 1)));
    EXPECT_FALSE(webshell::decode_second_launch(message + "x"));
    auto overlong = message;
    overlong[overlong.size() - 5] = '\x7f'; // the directory's length now points past the end
    EXPECT_FALSE(webshell::decode_second_launch(overlong));
}

class SecondInstance : public testing::Test {
protected:
    void SetUp() override {
        webshell::AppParts parts;
        parts.config.deep_link_schemes = {"kestmor"};
        parts.services = {webshell::SingleInstanceService{kestmor::on_second_instance},
                          webshell::DeepLinkService{}};
        parts.args = {"kestmor"};
        app = fake::make_app(std::move(parts));
        app->add_window(kestmor::main_window_settings("index.html", kestmor::StartVisibility::hidden,
                                                      "https://kestmor.test", {}, {}));
        app->deep_links()->listen([this](const std::string& payload) { payloads.push_back(payload); });
    }

    // Runs the hand-over as the shell does, with the program's run-event handler behind it.
    void launch(std::vector<std::string> args) {
        app->while_running = [&](fake::FakeApp& running) { running.send_second_launch({args, "/tmp"}); };
        app->run(kestmor::handle_run_event);
    }

    const std::vector<std::string>& main_calls() { return app->fake_window("main")->calls; }

    const std::vector<std::string> shown_once{"unminimize", "show", "focus"};
    std::unique_ptr<fake::FakeApp> app;
    std::vector<std::string> payloads;
};

TEST_F(SecondInstance, WithoutALinkShowsTheMainWindow) {
    kestmor::on_second_instance(*app, {{"kestmor", "--hidden"}, "/"});
    EXPECT_EQ(main_calls(), shown_once);
}

TEST_F(SecondInstance, WithALinkLeavesItToTheDeepLinkService) {
    for (const char* link : {"kestmor://chat/x", "kestmor:", "kestmor:help"}) {
        kestmor::on_second_instance(*app, {{"kestmor", "--hidden", link}, "/"});
    }
    kestmor::on_second_instance(*app, {{"kestmor:as-program-path"}, "/"});
    EXPECT_TRUE(main_calls().empty());
}

TEST_F(SecondInstance, APlainRelaunchShowsTheMainWindowExactlyOnce) {
    launch({"kestmor", "--hidden"});
    EXPECT_TRUE(payloads.empty());
    EXPECT_EQ(main_calls(), shown_once);
}

TEST_F(SecondInstance, ALinkShowsNothingAndReachesTheListenerAsGiven) {
    // Every argument that begins with the scheme's bytes and ":" is a link, the first one included and
    // whether it parses or not (the listener drops a payload with a text that is not a URL); nothing else is.
    launch({"kestmor:as-program-path", "kestmor://chat/x", "--hidden", "https://other.test/", "kestmor://a b",
            "kestmor", "Kestmor://settings", "kestmor:", "kestmor://ask"});
    EXPECT_EQ(payloads, (std::vector<std::string>{
                            R"(["kestmor:as-program-path","kestmor://chat/x","kestmor://a b","kestmor:",)"
                            R"("kestmor://ask"])"}));
    EXPECT_TRUE(main_calls().empty());
}

TEST_F(SecondInstance, AnUpperCaseSchemeIsNoLink) {
    launch({"kestmor", "KESTMOR://x"});
    EXPECT_TRUE(payloads.empty());
    EXPECT_EQ(main_calls(), shown_once);
}

TEST_F(SecondInstance, ALinkThatIsNotUtf8IsDroppedWithALine) {
    testing::internal::CaptureStderr();
    launch({"kestmor", "kestmor://chat/x", std::string("kestmor://\xff\xfe")});
    EXPECT_TRUE(testing::internal::GetCapturedStderr().ends_with(
        ": a later launch's link is not valid UTF-8; its links are dropped\n"));
    EXPECT_TRUE(payloads.empty());
    EXPECT_TRUE(main_calls().empty());
}

// A launch can reach the running instance while its setup is still making the windows; the launch waits
// for setup instead of finding no window.
class EarlySecondLaunch : public testing::Test {
protected:
    std::unique_ptr<fake::FakeApp>
    make(std::function<std::expected<void, std::string>(fake::FakeApp&)> setup) {
        webshell::AppParts parts;
        parts.services = {
            webshell::SingleInstanceService{[this](webshell::App&, const webshell::SecondLaunch& launch) {
                events.push_back(launch.args[1]);
            }}};
        parts.setup = [this, setup](webshell::App& app) {
            events.push_back("setup begins");
            auto result = setup(static_cast<fake::FakeApp&>(app));
            events.push_back("setup returns");
            return result;
        };
        return fake::make_app(std::move(parts));
    }

    std::vector<std::string> events;
};

TEST_F(EarlySecondLaunch, IsDeliveredInOrderOnceSetupHasReturned) {
    auto app = make([](fake::FakeApp& app) -> std::expected<void, std::string> {
        app.send_second_launch({{"kestmor", "during setup"}, "/"});
        return {};
    });
    app->send_second_launch({{"kestmor", "before the loop"}, "/"});
    app->while_running = [](fake::FakeApp& running) {
        running.send_second_launch({{"kestmor", "later"}, "/"});
    };
    EXPECT_EQ(app->run({}), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"setup begins", "setup returns", "before the loop",
                                                "during setup", "later"}));
}

TEST_F(EarlySecondLaunch, IsDroppedWhenSetupFails) {
    auto app = make([](fake::FakeApp& app) -> std::expected<void, std::string> {
        app.send_second_launch({{"kestmor", "during setup"}, "/"});
        return std::unexpected("no window");
    });
    app->send_second_launch({{"kestmor", "before the loop"}, "/"});
    testing::internal::CaptureStderr();
    EXPECT_EQ(app->run({}), 101);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(events, (std::vector<std::string>{"setup begins", "setup returns"}));
}

TEST(DeepLinks, LaunchUrlsAreTheLinkArgumentsOfThisProcess) {
    const webshell::DeepLinks links({"kestmor"}, {"kestmor://program-path", "--hidden", "kestmor://chat/a",
                                                  "mailto:x@y", "KESTMOR:help", "kestmor:help"});
    const auto urls = links.launch_urls();
    ASSERT_TRUE(urls);
    std::vector<std::string> hrefs;
    for (const auto& url : *urls) {
        hrefs.push_back(url.href());
    }
    EXPECT_EQ(hrefs, (std::vector<std::string>{"kestmor://chat/a", "kestmor:help"}));
}

TEST(DeepLinks, ALaunchLinkThatIsNoUrlFailsTheLookup) {
    for (const auto& bad : {std::string("kestmor://a b"), std::string("kestmor://chat/\xff")}) {
        testing::internal::CaptureStderr();
        const webshell::DeepLinks links({"kestmor"}, {"kestmor", "kestmor://settings", bad});
        EXPECT_FALSE(links.launch_urls()) << bad;
        EXPECT_NE(testing::internal::GetCapturedStderr().find(": a launch link is not "), std::string::npos);
    }
}

} // namespace
