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

    std::unique_ptr<fake::FakeApp> app;
    std::vector<std::string> payloads;
};

TEST_F(SecondInstance, WithoutALinkShowsTheMainWindow) {
    kestmor::on_second_instance(*app, {{"kestmor", "--hidden"}, "/"});
    EXPECT_EQ(main_calls(), (std::vector<std::string>{"unminimize", "show", "focus"}));
}

TEST_F(SecondInstance, WithALinkLeavesItToTheDeepLinkService) {
    for (const char* link : {"kestmor://chat/x", "kestmor:", "kestmor:help"}) {
        kestmor::on_second_instance(*app, {{"kestmor", "--hidden", link}, "/"});
    }
    kestmor::on_second_instance(*app, {{"kestmor:as-program-path"}, "/"});
    EXPECT_TRUE(main_calls().empty());
}

TEST_F(SecondInstance, AnUpperCaseSchemeIsNoLinkToTheHandOver) {
    kestmor::on_second_instance(*app, {{"kestmor", "KESTMOR://chat/x"}, "/"});
    EXPECT_FALSE(main_calls().empty());
}

TEST_F(SecondInstance, ALinkArrivesAsANewUrlEvent) {
    launch({"kestmor", "kestmor://chat/x", "--hidden", "https://other.test/", "kestmor://ask"});
    EXPECT_EQ(payloads, (std::vector<std::string>{R"(["kestmor://chat/x","kestmor://ask"])"}));
    // The link decides; the window is left alone (the listener will act on it).
    EXPECT_TRUE(main_calls().empty());
}

TEST_F(SecondInstance, APlainRelaunchShowsTheMainWindowLikeReopen) {
    launch({"kestmor"});
    EXPECT_TRUE(payloads.empty());
    EXPECT_TRUE(app->fake_window("main")->visible);
    EXPECT_TRUE(app->fake_window("main")->focused);
}

TEST(DeepLinks, LaunchUrlsAreTheLinkArgumentsOfThisProcess) {
    const webshell::DeepLinks links({"kestmor"}, {"kestmor://program-path", "--hidden", "kestmor://chat/a",
                                                  "mailto:x@y", "KESTMOR:help"});
    const auto urls = links.launch_urls();
    ASSERT_TRUE(urls);
    std::vector<std::string> hrefs;
    for (const auto& url : *urls) {
        hrefs.push_back(url.href());
    }
    EXPECT_EQ(hrefs, (std::vector<std::string>{"kestmor://chat/a", "kestmor:help"}));
}

} // namespace
