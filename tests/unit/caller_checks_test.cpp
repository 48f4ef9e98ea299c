#include "lib/commands/caller_checks.h"
#include "support/command_app.h"

#include <gtest/gtest.h>

namespace {

using fake::Caller;

class CallerChecks : public testing::TestWithParam<Caller> {
protected:
    void SetUp() override { app = fake::make_command_app(); }

    // Runs the check from the parameter's thread; a worker's URL query is carried to the main thread.
    template <class Check>
    bool check(Check check) {
        bool passed = false;
        fake::call_from(*app, GetParam(), [&] { passed = check(); });
        return passed;
    }

    std::unique_ptr<fake::FakeApp> app;
};

TEST_P(CallerChecks, ServiceMainWindowComparesSchemeHostAndPortOnly) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://kestmor.test/chat", true},
        {"https://kestmor.test/", true},
        {"https://kestmor.test/chat?q=1", true},
        {"https://kestmor.test/chat#top", true},
        {"https://kestmor.test:443/chat", true}, // a written default port is no port
        {"https://KESTMOR.test/chat", true},     // the parser lower-cases hosts
        {"https://user:secret@kestmor.test/chat", true},
        {"https://kestmor.test:8443/chat", false},
        {"http://kestmor.test/chat", false},
        {"wss://kestmor.test/chat", false},
        {"https://www.kestmor.test/chat", false},
        {"https://kestmor.test.evil.example/chat", false},
        {"https://kestmor.tes/chat", false},
        {"app://localhost/index.html", false},
        {"http://app.localhost/index.html", false},
    };
    auto& main = *app->fake_window("main");
    for (const auto& [url, passes] : cases) {
        main.current_url = url;
        EXPECT_EQ(check([&] { return kestmor::is_service_main_window(*app, main); }), passes) << url;
    }
    EXPECT_TRUE(main.all_calls_on_main_thread);
}

TEST_P(CallerChecks, ServiceMainWindowMustBeTheMainWindow) {
    for (const char* label : {"quick", "computer", "capture"}) {
        auto& window = *app->fake_window(label);
        window.current_url = "https://kestmor.test/chat";
        EXPECT_FALSE(check([&] { return kestmor::is_service_main_window(*app, window); })) << label;
    }
}

TEST_P(CallerChecks, AWindowWhoseUrlCannotBeReadPassesNoCheck) {
    auto& main = *app->fake_window("main");
    main.failing = {"url"};
    EXPECT_FALSE(check([&] { return kestmor::is_service_main_window(*app, main); }));
    auto& quick = *app->fake_window("quick");
    quick.current_url.reset();
    EXPECT_FALSE(check([&] { return kestmor::is_internal_window(quick, "quick"); }));
}

TEST_P(CallerChecks, InternalWindowNeedsItsLabelAndTheAppsOwnOrigin) {
    struct Case {
        const char* label;
        const char* url;
        const char* expected_label;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"computer", "app://localhost/computer.html", "computer", true},
        {"computer", "app://localhost/computer.html", "quick", false},
        {"computer", "app://localhost/computer.html", "Computer", false},
        {"computer", "app://localhost/computer.html", "computer ", false},
        // The custom scheme counts whatever its host and path.
        {"quick", "app://elsewhere/other.html", "quick", true},
        {"quick", "APP://localhost/quick.html", "quick", true},
        // The http form counts by its host, with any scheme and port.
        {"quick", "http://app.localhost/quick.html", "quick", true},
        {"quick", "https://app.localhost:8080/quick.html", "quick", true},
        {"quick", "http://APP.LOCALHOST/quick.html", "quick", true},
        {"quick", "http://localhost/quick.html", "quick", false},
        {"quick", "http://app.localhost.evil.example/quick.html", "quick", false},
        {"quick", "https://kestmor.test/chat", "quick", false},
        {"quick", "about:blank", "quick", false},
    };
    for (const auto& c : cases) {
        auto& window = *app->fake_window(c.label);
        window.current_url = c.url;
        EXPECT_EQ(check([&] { return kestmor::is_internal_window(window, c.expected_label); }), c.passes)
            << c.label << " " << c.url << " as " << c.expected_label;
    }
}

TEST_P(CallerChecks, InternalWindowWithTwoLabelsPassesWhenEitherDoes) {
    auto& quick = *app->fake_window("quick");
    auto& capture = *app->fake_window("capture");
    EXPECT_TRUE(check([&] { return kestmor::is_internal_window(quick, {"quick", "computer"}); }));
    EXPECT_FALSE(check([&] { return kestmor::is_internal_window(capture, {"quick", "computer"}); }));
}

INSTANTIATE_TEST_SUITE_P(FromEachThread, CallerChecks, testing::Values(Caller::main_thread, Caller::worker),
                         fake::caller_name);

} // namespace
