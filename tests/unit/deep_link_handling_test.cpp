/*
 * Builds a fake app the way program setup leaves it: shared state, capture origins, the context
 * built from no arguments, the system opener, and a main and a quick window. It then checks how
 * links of the kestmor scheme and other navigations are routed. Effect sums up what happened as
 * the main window's calls, whether the quick window was shown and whether a Computer window was
 * made. Tests that loop over cases call SetUp() again before each case, so nothing recorded
 * carries over. Some actions are queued and only happen when app->pump() runs.
 */
#include "config/app_context.h"
#include "lib/links/deep_link_handler.h"
#include "lib/links/navigation_policy.h"
#include "lib/windows/capture_origins.h"
#include "lib/windows/window_settings.h"
#include "shared/app_state.h"
#include "support/fake_shell.h"
#include "webshell/core/window_settings.h"

#include <gtest/gtest.h>

namespace {

using Calls = std::vector<std::string>;

// The calls the main window gets after each navigation, in this order.
const Calls brought_forward = {"unminimize", "show", "focus"};

// The program as setup leaves it, with the configuration (for the service origin) and the system opener.
class DeepLinkHandling : public testing::Test {
protected:
    // SetUp replaces the whole app, so calling it again inside a loop gives each case a fresh app
    // with no recorded calls.
    void SetUp() override {
        webshell::AppParts parts;
        parts.state = std::make_unique<webshell::StateRegistry>();
        parts.state->emplace<kestmor::SharedAppState>();
        parts.state->emplace<kestmor::CaptureOrigins>(kestmor::program_capture_origins());
        parts.state->emplace<kestmor::AppContext>(kestmor::build_context({}));
        parts.services.emplace_back(webshell::OpenerService{});
        app = fake::make_app(std::move(parts));
        app->add_window(kestmor::main_window_settings("index.html", kestmor::StartVisibility::hidden,
                                                      "https://kestmor.test", {}, {}));
        app->add_window(kestmor::quick_window_settings(false));
    }

    // Parses a URL written in a test and marks the test failed if it doesn't parse.
    static webshell::Url url(std::string_view text) {
        auto parsed = webshell::parse_url(text);
        EXPECT_TRUE(parsed) << text;
        return *parsed;
    }

    // What the link did: the main window's calls, whether the quick window was shown, whether the Computer
    // window was made.
    struct Effect {
        Calls main{};
        bool quick_shown = false;
        bool computer_opened = false;

        // The defaulted comparison checks all three fields, so a case must match each of them.
        bool operator==(const Effect&) const = default;
    };

    // The quick window counts as shown if "show" appears anywhere in its calls. The Computer
    // window counts as opened if a window with that name exists at all.
    Effect effect() {
        const auto& quick = app->fake_window("quick")->calls;
        return {app->fake_window("main")->calls, std::ranges::find(quick, "show") != quick.end(),
                app->fake_window("computer") != nullptr};
    }

    // The effect of a link that opens a page in the main window: one navigate, then the three
    // calls that bring it forward, with the quick and Computer fields left false.
    static Effect opened_in_main(const std::string& url) {
        Calls calls{"navigate " + url};
        calls.insert(calls.end(), brought_forward.begin(), brought_forward.end());
        return {calls};
    }

    std::unique_ptr<fake::FakeApp> app;
};

TEST_F(DeepLinkHandling, EachLinkGoesToItsWindowOrRoute) {
    struct Case {
        const char* link;
        Effect effect;
    };
    const Case cases[] = {
        {"kestmor://ask", {.quick_shown = true}},
        {"kestmor://ask/anything?x=1", {.quick_shown = true}},       // path and query are ignored
        {"kestmor:ask", opened_in_main("https://kestmor.test/ask")}, // no host: an ordinary route
        {"kestmor://computer", {.computer_opened = true}},
        {"kestmor://ASK", opened_in_main("https://kestmor.test/ASK")}, // the hosts compare exactly
        {"kestmor://Computer", opened_in_main("https://kestmor.test/Computer")},
        {"kestmor://chat/new/", opened_in_main("https://kestmor.test/chat/new")},
        {"kestmor://a.b/c", opened_in_main("https://kestmor.test/chat")},
        {"kestmor://", opened_in_main("https://kestmor.test/chat")},
        {"https://kestmor.test/settings", {}}, // another scheme does nothing
        {"mailto:someone@example.com", {}},
    };
    for (const auto& c : cases) {
        // The app is rebuilt for each link, so one case's calls don't show up in the next.
        SetUp();
        kestmor::handle_deep_link(*app, url(c.link));
        EXPECT_EQ(effect(), c.effect) << c.link;
    }
}

TEST_F(DeepLinkHandling, AnEventActsOnEveryLinkInOrder) {
    // The links act in array order: the ask link between the two chat links shows the quick
    // window, and the main window gets two groups of four calls.
    kestmor::handle_deep_link_event(*app, R"(["kestmor://chat/a", "kestmor://ask", "kestmor://chat/b"])");
    const Calls main{"navigate https://kestmor.test/chat/a", "unminimize", "show", "focus",
                     "navigate https://kestmor.test/chat/b", "unminimize", "show", "focus"};
    EXPECT_EQ(effect(), (Effect{main, true, false}));
}

TEST_F(DeepLinkHandling, AnEventThatIsNotAnArrayOfUrlsIsDroppedWhole) {
    // 100000 characters is far too long for a route, so this link falls back to the chat page
    // below.
    const std::string long_link = "kestmor://chat/" + std::string(100000, 'a');
    const std::string payloads[] = {
        "",
        "[",
        "not json",
        R"("kestmor://ask")",
        R"({"url": "kestmor://ask"})",
        R"(["kestmor://ask", 7])",
        R"(["kestmor://ask", null])",
        R"(["kestmor://ask", ["kestmor://ask"]])",
        R"(["kestmor://ask", "not a url"])", // the valid link before it does nothing either
        R"(["kestmor://ask", "kestmor://a b"])",
        R"(["kestmor://ask"] trailing)",
        R"(["kestmor://ask"] ["kestmor://ask"])",
        std::string("[\"kestmor://chat\"]\0junk", 23), // the library's own reader stops at the NUL
        std::string("[\"kestmor://chat\"]\0", 19),
        std::string(R"(["kestmor://ask", "kestmor://)") + "\xff\xfe" + R"("])", // not UTF-8
        R"(["kestmor://ask", "kestmor://a\u0000b"])",                           // a NUL in the host
        "[" + std::string(10000, '[') + std::string(10000, ']') + "]",
    };
    // The app is not rebuilt between payloads, so an empty Effect after each one shows that no
    // payload, and no earlier one, did anything.
    for (const auto& payload : payloads) {
        kestmor::handle_deep_link_event(*app, payload);
        EXPECT_EQ(effect(), Effect{}) << payload.substr(0, 60);
    }
    // White space around the array is no trailing text; an empty array does nothing.
    kestmor::handle_deep_link_event(*app, " [ ] \n");
    EXPECT_EQ(effect(), Effect{});
    // White space before and after the array is accepted, and the overlong link opens /chat.
    kestmor::handle_deep_link_event(*app, "\n[\"" + long_link + "\"]\t");
    EXPECT_EQ(effect(), opened_in_main("https://kestmor.test/chat"));
}

// Each of the 4000 links gives four main-window calls, and the first and last navigations keep
// their order.
TEST_F(DeepLinkHandling, AnEventOfThousandsOfLinksActsOnEach) {
    std::string payload = "[";
    for (int index = 0; index < 4000; ++index) {
        payload +=
            (index == 0 ? "" : ",") + std::string(R"("kestmor://chat/)") + std::to_string(index) + "\"";
    }
    payload += "]";
    kestmor::handle_deep_link_event(*app, payload);
    const auto& calls = app->fake_window("main")->calls;
    ASSERT_EQ(calls.size(), 4000u * 4);
    EXPECT_EQ(calls.front(), "navigate https://kestmor.test/chat/0");
    EXPECT_EQ(calls[calls.size() - 4], "navigate https://kestmor.test/chat/3999");
}

// Shows which places the main window may load itself. Every refused URL in this table goes to the
// opener as its full href, and the policy never touches a window.
TEST_F(DeepLinkHandling, TheMainWindowKeepsToAllowedPlaces) {
    struct Case {
        const char* url;
        bool allowed;
        bool to_opener;
    };
    const Case cases[] = {
        {"https://kestmor.test/chat", true, false},
        {"https://accounts.example.com/sign-in", true, false}, // https on any host
        {"data:text/html,hi", true, false},
        {"blob:https://kestmor.test/0b6a3d5e-1111-2222-3333-444455556666", true, false},
        {"about:blank", true, false},
        {"app://localhost/index.html#/chat", true, false},
        {"app://anything/x", true, false}, // the custom scheme with any host
        {"http://app.localhost/index.html", true, false},
        {"http://app.localhost:8080/index.html", true, false}, // the port is not looked at
        {"http://example.com/", false, true},
        {"http://localhost/", false, true},
        {"http://kestmor.test/chat", false, true}, // the service's host, but plain http
        {"https://app.localhost.evil.test/", true, false},
        {"mailto:someone@example.com", false, true},
        {"tel:+4930123456", false, true},
        {"ftp://files.example.com/a", false, true},
        {"file:///etc/passwd", false, true},
        {"javascript:alert(1)", false, true},
        {"ws://kestmor.test/socket", false, true},
        {"Kestmor-other:x", false, true},
    };
    for (const auto& c : cases) {
        SetUp();
        EXPECT_EQ(kestmor::main_navigation_policy(*app, url(c.url)), c.allowed) << c.url;
        // The opener gets the URL exactly when the policy refuses it, and gets nothing when it
        // allows it.
        const Calls opened = c.to_opener ? Calls{"url " + url(c.url).href()} : Calls{};
        EXPECT_EQ(app->fake_opener()->calls(), opened) << c.url;
        EXPECT_EQ(effect(), Effect{}) << c.url;
    }
}

// What the user starts goes through the policy above; what the page starts on its own may come from a frame
// of the page (the engine does not say), so it loads only where the page itself could and opens nothing.
TEST_F(DeepLinkHandling, OnlyWhatTheUserStartsReachesThePolicy) {
    using Start = webshell::NavigationStart;
    struct Case {
        const char* url;
        bool allowed_for_page;
    };
    const Case cases[] = {
        {"https://elsewhere.test/widget", true},
        {"app://localhost/index.html", true},
        {"http://app.localhost/index.html", true},
        {"about:srcdoc", true},
        {"data:text/html,hi", true},
        {"http://elsewhere.test/widget", false},
        {"mailto:framed@example.com", false},
        {"tel:+4930123456", false},
        {"kestmor://ask", false},
        {"file:///etc/passwd", false},
    };
    for (const auto& c : cases) {
        SetUp();
        // Started by the page: nothing outside the table's allowed set loads, and even after
        // pump() the opener and the windows see nothing.
        EXPECT_EQ(kestmor::decide_main_window_navigation(*app, {url(c.url), Start::by_page}),
                  c.allowed_for_page)
            << c.url;
        app->pump();
        EXPECT_TRUE(app->fake_opener()->calls().empty()) << c.url;
        EXPECT_EQ(effect(), Effect{}) << c.url;

        SetUp();
        // Started by the user: the decision is the policy's own answer.
        EXPECT_EQ(kestmor::decide_main_window_navigation(*app, {url(c.url), Start::by_user}),
                  kestmor::main_navigation_policy(*app, url(c.url)))
            << c.url;
    }
    SetUp();
    // A mailto link the user starts is refused for the window and handed to the opener.
    EXPECT_FALSE(kestmor::decide_main_window_navigation(*app, {url("mailto:a@example.com"), Start::by_user}));
    EXPECT_EQ(app->fake_opener()->calls(), Calls{"url mailto:a@example.com"});
}

// The app's own links are refused as navigations and acted on only after the decision returns.
TEST_F(DeepLinkHandling, ALinkOfTheOwnSchemeIsRefusedAndActedOnAfterTheDecision) {
    EXPECT_FALSE(kestmor::main_navigation_policy(*app, url("kestmor://chat/x")));
    EXPECT_FALSE(kestmor::main_navigation_policy(*app, url("kestmor://ask")));
    // Nothing happens inside the engine's decision: the link may navigate this very web view.
    EXPECT_EQ(effect(), Effect{});
    // pump() runs the queued actions: the chat link opens in the main window and the ask link
    // shows the quick window.
    app->pump();
    EXPECT_EQ(effect(), (Effect{opened_in_main("https://kestmor.test/chat/x").main, true, false}));
    EXPECT_TRUE(app->fake_opener()->calls().empty());
}

TEST_F(DeepLinkHandling, ANewWindowIsNeverMadeAndEveryUrlGoesToTheOpener) {
    app->fake_opener()->set_failing(true); // a failing opener changes nothing
    // The number of windows made so far, to show that none is added.
    const auto windows_before = app->created.size();
    for (const char* target :
         {"https://kestmor.test/chat/other", "kestmor://ask", "mailto:a@b.test", "about:blank"}) {
        kestmor::open_new_window_externally(*app, url(target));
    }
    // The URLs reach the opener only after pump(), each as given and in order, whatever its
    // scheme.
    app->pump();
    EXPECT_EQ(app->fake_opener()->calls(), (Calls{"url https://kestmor.test/chat/other", "url kestmor://ask",
                                                  "url mailto:a@b.test", "url about:blank"}));
    EXPECT_EQ(effect(), Effect{});
    EXPECT_EQ(app->created.size(), windows_before);
}

} // namespace
