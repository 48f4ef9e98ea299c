/*
 * Drives the tray icon and the global shortcuts of a fake app and compares the calls each fake
 * window records. Before each case the windows' recorded calls and their visible, focused and
 * failing state are reset, because the handlers read that state to choose between showing and
 * hiding. Registration tests capture stderr and the fake notifier to check what is reported when a
 * shortcut is refused or the session has no global shortcuts, in English and in German.
 */
#include "lib/menus/tray_icon.h"
#include "support/menu_fixture.h"

#include <gtest/gtest.h>

namespace {

using Calls = std::vector<std::string>;
using webshell::MouseButton;
using webshell::MouseButtonState;
using webshell::ShortcutState;
using Kind = webshell::TrayIconEvent::Kind;

// Expected toggles: a visible, focused main window is hidden; a hidden quick window is shown,
// focused and then told by script that it was shown.
const Calls hides_main = {"is_visible", "is_focused", "hide"};
const Calls shows_quick = {"is_visible", "show", "focus",
                           "eval window.__quickShown && window.__quickShown()"};

class TrayAndShortcuts : public testing::Test {
protected:
    // The main window starts visible and focused, so any toggle of it is expected to hide it.
    void SetUp() override {
        app = fake::make_menu_app();
        main().visible = true;
        main().focused = true;
    }

    fake::FakeWindow& main() { return *app->fake_window("main"); }
    fake::FakeWindow& quick() { return *app->fake_window("quick"); }

    std::unique_ptr<fake::FakeApp> app;
};

TEST_F(TrayAndShortcuts, OnlyALeftClickReleaseTogglesTheMainWindow) {
    struct Case {
        const char* name;
        Kind kind;
        MouseButton button;
        MouseButtonState state;
        Calls main;
    };
    // Only the first case toggles; every other kind, button or state must leave both windows
    // untouched.
    const Case cases[] = {
        {"left click released", Kind::click, MouseButton::left, MouseButtonState::released, hides_main},
        {"left button pressed", Kind::click, MouseButton::left, MouseButtonState::pressed, {}},
        {"right click", Kind::click, MouseButton::right, MouseButtonState::released, {}},
        {"middle click", Kind::click, MouseButton::middle, MouseButtonState::released, {}},
        {"double click", Kind::double_click, MouseButton::left, MouseButtonState::released, {}},
        {"enter", Kind::enter, MouseButton::left, MouseButtonState::released, {}},
        {"move", Kind::move, MouseButton::left, MouseButtonState::released, {}},
        {"leave", Kind::leave, MouseButton::left, MouseButtonState::released, {}},
    };
    ASSERT_TRUE(app->create_tray_icon(kestmor::tray_icon_settings(nullptr, "Ctrl+Shift+O")));
    for (const auto& c : cases) {
        // State is reset per case so that one case's hide does not change what the next toggle
        // does.
        main().calls.clear();
        main().visible = true;
        main().focused = true;
        webshell::TrayIconEvent event;
        event.kind = c.kind;
        event.id = "main";
        event.button = c.button;
        event.button_state = c.state;
        app->send_tray_icon_event(event);
        EXPECT_EQ(main().calls, c.main) << c.name;
        EXPECT_TRUE(quick().calls.empty()) << c.name;
    }
}

TEST_F(TrayAndShortcuts, TheTrayIconIsTheTemplateMarkWithItsTooltip) {
    const auto settings = kestmor::tray_icon_settings(nullptr, "Ctrl+Shift+O");
    EXPECT_EQ(settings.id, "main");
    EXPECT_EQ(settings.picture.width, 44);
    EXPECT_EQ(settings.picture.height, 44);
    // 44 × 44 pixels at four bytes each gives 1936 × 4 = 7744 bytes.
    EXPECT_EQ(settings.picture.pixels.size(), 7744u);
    EXPECT_TRUE(settings.template_picture);
    // The main-window keys follow the name in parentheses after two spaces; with no keys the
    // tooltip is the name alone.
    EXPECT_EQ(settings.tooltip, "Kestmor  (Ctrl+Shift+O)");
    EXPECT_EQ(kestmor::tray_icon_settings(nullptr, "").tooltip, "Kestmor");
    EXPECT_FALSE(settings.menu_on_left_click);
    // A mark, not an empty square: some pixels are drawn and some are clear.
    const auto& pixels = settings.picture.pixels;
    std::size_t opaque = 0;
    // Every fourth byte from index 3 is alpha; a pixel counts as drawn when its alpha is above
    // 128.
    for (std::size_t i = 3; i < pixels.size(); i += 4) {
        opaque += pixels[i] > 128 ? 1 : 0;
    }
    // Out of 1936 pixels, at least 100 must be drawn and at least 100 clear.
    EXPECT_GT(opaque, 100u);
    EXPECT_LT(opaque, 44u * 44u - 100u);
}

TEST_F(TrayAndShortcuts, ShortcutsActOnTheirPressOnly) {
    struct Case {
        const char* name;
        webshell::Shortcut shortcut;
        ShortcutState state;
        bool quick_visible;
        std::set<std::string> quick_failing;
        Calls main;
        Calls quick;
    };
    const auto main_keys = kestmor::main_window_shortcut();
    const auto quick_keys = kestmor::quick_window_shortcut();
    const auto other_keys = *webshell::parse_accelerator("Ctrl+Alt+X");
    // quick_visible and quick_failing prepare the fake quick window; when is_visible fails the
    // quick window is shown, and a shortcut that is not the quick one toggles the main window.
    const Case cases[] = {
        {"main window shortcut", main_keys, ShortcutState::pressed, false, {}, hides_main, {}},
        {"main window shortcut released", main_keys, ShortcutState::released, false, {}, {}, {}},
        {"quick shortcut, quick window visible",
         quick_keys,
         ShortcutState::pressed,
         true,
         {},
         {},
         {"is_visible", "hide"}},
        {"quick shortcut, quick window hidden",
         quick_keys,
         ShortcutState::pressed,
         false,
         {},
         {},
         shows_quick},
        {"quick shortcut, visibility unknown",
         quick_keys,
         ShortcutState::pressed,
         true,
         {"is_visible"},
         {},
         shows_quick},
        {"quick shortcut released", quick_keys, ShortcutState::released, true, {}, {}, {}},
        {"another shortcut", other_keys, ShortcutState::pressed, false, {}, hides_main, {}},
    };
    for (const auto& c : cases) {
        main().calls.clear();
        main().visible = true;
        main().focused = true;
        quick().calls.clear();
        // failing names the fake calls that fail in this case, so the handler's fallback is the
        // path exercised.
        quick().visible = c.quick_visible;
        quick().failing = c.quick_failing;
        app->send_global_shortcut(c.shortcut, c.state);
        EXPECT_EQ(main().calls, c.main) << c.name;
        EXPECT_EQ(quick().calls, c.quick) << c.name;
    }
}

TEST_F(TrayAndShortcuts, OnePressAndReleaseTogglesTheQuickWindowOnce) {
    const auto keys = kestmor::quick_window_shortcut();
    // A release must not undo its press, so one press-and-release pair shows the quick window and
    // a second pair hides it again.
    app->send_global_shortcut(keys, ShortcutState::pressed);
    app->send_global_shortcut(keys, ShortcutState::released);
    EXPECT_TRUE(quick().visible);
    app->send_global_shortcut(keys, ShortcutState::pressed);
    app->send_global_shortcut(keys, ShortcutState::released);
    EXPECT_FALSE(quick().visible);
}

TEST_F(TrayAndShortcuts, WithoutAQuickWindowTheQuickShortcutDoesNothing) {
    // A bare app has only a main window, and the quick shortcut must not fall back to toggling it.
    auto bare = fake::make_app();
    bare->add_window(kestmor::main_window_settings("index.html", kestmor::StartVisibility::visible,
                                                   "https://kestmor.test", {}, {}));
    kestmor::handle_global_shortcut(*bare, kestmor::quick_window_shortcut(), ShortcutState::pressed);
    EXPECT_TRUE(bare->fake_window("main")->calls.empty());
}

TEST_F(TrayAndShortcuts, RegistersBothShortcutsInOrderAndNamesThemAsTheyWork) {
    // Stderr is captured so that a successful registration is shown to print nothing.
    testing::internal::CaptureStderr();
    kestmor::register_global_shortcuts(*app, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Shortcuts are registered main window first, then quick window.
    EXPECT_EQ(app->shortcuts, (std::vector<webshell::Shortcut>{kestmor::main_window_shortcut(),
                                                               kestmor::quick_window_shortcut()}));
    EXPECT_EQ(kestmor::quick_shortcut_text(*app), "Ctrl+Alt+Space");
    // WorkingShortcuts holds the text of keys that work, so pages can name them; the next tests
    // show it cleared.
    EXPECT_EQ(app->state<kestmor::WorkingShortcuts>().main_window, "Ctrl+Shift+O");
    EXPECT_TRUE(app->fake_notifier()->shown.empty());
    // What each does, for desktops that show it where the user binds them, in the UI language.
    EXPECT_EQ(app->shortcut_descriptions, (std::vector<std::string>{"Open Kestmor", "Quick ask"}));
    auto german = fake::make_menu_app();
    // Passing true gives the German descriptions.
    kestmor::register_global_shortcuts(*german, true);
    EXPECT_EQ(german->shortcut_descriptions, (std::vector<std::string>{"Kestmor öffnen", "Schnellfrage"}));
}

TEST_F(TrayAndShortcuts, ASessionWithoutGlobalShortcutsSaysSoInOneLineWithTheDesktopShortcutToBind) {
    // Registered before the capture, so only the message from send_shortcuts_not_global is
    // compared.
    kestmor::register_global_shortcuts(*app, false);
    testing::internal::CaptureStderr();
    app->send_shortcuts_not_global("the desktop offers no global shortcuts");
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "kestmor: the quick-ask shortcut Ctrl+Alt+Space is not global in this session (the desktop offers "
        "no global shortcuts); to open quick ask from anywhere, bind the command `kestmor kestmor://ask` "
        "to keys in the desktop's keyboard settings\n");
    // The pages no longer name keys that do nothing.
    EXPECT_EQ(kestmor::quick_shortcut_text(*app), "");
    // Both texts are emptied, so neither the quick-ask text nor the main-window text names keys
    // that no longer work.
    EXPECT_EQ(app->state<kestmor::WorkingShortcuts>().main_window, "");
    // Nothing else happens: no notification (the keys are not held by another program), no window moves.
    EXPECT_TRUE(app->fake_notifier()->shown.empty());
    EXPECT_TRUE(quick().calls.empty());
}

TEST_F(TrayAndShortcuts, TheQuickShortcutIsOneTheCommonDesktopsLeaveFree) {
    // Alt+Space opens the window menu of GNOME, Xfce and openbox and the launcher of KDE Plasma.
    EXPECT_NE(kestmor::quick_window_shortcut(), *webshell::parse_accelerator("Alt+Space"));
    EXPECT_EQ(kestmor::quick_window_shortcut(), *webshell::parse_accelerator("Ctrl+Alt+Space"));
}

TEST_F(TrayAndShortcuts, ARefusedShortcutIsReportedOnceNamedNowhereAndTheOtherStillRegisters) {
    const std::string taken = "Ctrl+Alt+Space: BadAccess (attempt to access private resource denied)";
    // The fake refuses a shortcut by its accelerator text and reports the reason given here.
    app->refused_shortcuts["Ctrl+Alt+Space"] = taken;
    testing::internal::CaptureStderr();
    kestmor::register_global_shortcuts(*app, false);
    // The reason is printed as the fake gave it, one line per refused shortcut.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "kestmor: shortcut not registered: " + taken + "\n");
    // The refused shortcut is left out of the list while the main-window one still registers.
    EXPECT_EQ(app->shortcuts, std::vector<webshell::Shortcut>{kestmor::main_window_shortcut()});
    EXPECT_EQ(kestmor::quick_shortcut_text(*app), "");
    EXPECT_EQ(
        app->fake_notifier()->shown,
        (std::vector<webshell::Notification>{
            {"Kestmor", "Another program holds these keys, so they do nothing in Kestmor: Ctrl+Alt+Space. "
                        "The tray menu opens the same windows."}}));

    auto both = fake::make_menu_app();
    // With both refused there is one line of stderr for each, but a single notification that lists
    // both keys in registration order.
    both->refused_shortcuts = {{"Ctrl+Shift+O", "first"}, {"Ctrl+Alt+Space", "second"}};
    testing::internal::CaptureStderr();
    kestmor::register_global_shortcuts(*both, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kestmor: shortcut not registered: first\nkestmor: shortcut not registered: second\n");
    EXPECT_EQ(
        both->fake_notifier()->shown,
        (std::vector<webshell::Notification>{
            {"Kestmor", "Diese Tasten belegt ein anderes Programm, in Kestmor bewirken sie nichts: "
                        "Ctrl+Shift+O, Ctrl+Alt+Space. Das Menü im Infobereich öffnet dieselben Fenster."}}));
}

} // namespace
