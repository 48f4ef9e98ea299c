/*
 * Runs check_for_update against the fake updater of UpdateTest. Each case picks the language, the
 * version already pending and the updater's answer, runs the check on a worker thread and then
 * pumps the main thread. It then compares stderr, the notification shown, the update item's text,
 * the pending version left behind and how many update signals the main window evaluated.
 */
#include "support/update_fixture.h"
#include "update/update_check.h"

#include <optional>

namespace {

using kestmor::CheckKind;
using kestmor::UiLanguage;
using webshell::Notification;

class UpdateCheck : public fake::UpdateTest {
protected:
    // pump runs the work the check queued for the main thread, such as the menu text change,
    // before the results are read.
    void check(CheckKind kind) {
        app->on_worker([&] { kestmor::check_for_update(*app, kind); });
        app->pump();
    }
};

TEST_F(UpdateCheck, EachAnswerHasItsEffectsInBothLanguages) {
    struct Case {
        const char* name;
        UiLanguage language;
        CheckKind kind;
        std::optional<std::string> pending_before;
        webshell::UpdateCheck answer;
        std::optional<Notification> notification;
        std::string item_text;
        std::optional<std::string> pending_after;
        std::size_t signals;
        std::string stderr_text;
    };
    const std::string available_en = "Click \"Update now\" at the bottom left.";
    const std::string available_de = "Unten links auf „Jetzt aktualisieren“ klicken.";
    // A release becomes pending and sends one signal. A periodic check notifies only when that
    // version differs from the pending one, even if it is lower; a manual check always notifies.
    // Without a release only a manual check notifies, and stderr gets a line only for a manual
    // failure.
    const std::vector<Case> cases = {
        {"new release", UiLanguage::english, CheckKind::periodic, std::nullopt, release("0.5.2"),
         Notification{"Kestmor 0.5.2 is available", available_en}, "Install update 0.5.2", "0.5.2", 1, ""},
        {"new release, German", UiLanguage::german, CheckKind::periodic, std::nullopt, release("0.5.2"),
         Notification{"Kestmor 0.5.2 ist da", available_de}, "Update auf 0.5.2 installieren", "0.5.2", 1, ""},
        // The pending version found again: the text and the page hear of it, the user is not told again.
        {"same release again", UiLanguage::english, CheckKind::periodic, "0.5.2", release("0.5.2"),
         std::nullopt, "Install update 0.5.2", "0.5.2", 1, ""},
        {"same release, manual", UiLanguage::german, CheckKind::manual, "0.5.2", release("0.5.2"),
         Notification{"Kestmor 0.5.2 ist da", available_de}, "Update auf 0.5.2 installieren", "0.5.2", 1, ""},
        // Any other text counts as new, a lower version too.
        {"other release", UiLanguage::english, CheckKind::periodic, "0.6.0", release("0.5.3"),
         Notification{"Kestmor 0.5.3 is available", available_en}, "Install update 0.5.3", "0.5.3", 1, ""},
        {"nothing newer", UiLanguage::english, CheckKind::periodic, "0.5.2", webshell::NoRelease{},
         std::nullopt, "Check for updates", "0.5.2", 0, ""},
        {"nothing newer, manual", UiLanguage::english, CheckKind::manual, std::nullopt, webshell::NoRelease{},
         Notification{"Kestmor is up to date", "Version 0.5.1"}, "Check for updates", std::nullopt, 0, ""},
        {"nothing newer, manual, German", UiLanguage::german, CheckKind::manual, std::nullopt,
         webshell::NoRelease{}, Notification{"Kestmor ist aktuell", "Version 0.5.1"}, "Check for updates",
         std::nullopt, 0, ""},
        {"failure", UiLanguage::english, CheckKind::periodic, "0.5.2", webshell::UpdaterFailure{"timed out"},
         std::nullopt, "Check for updates", "0.5.2", 0, ""},
        {"failure, manual", UiLanguage::english, CheckKind::manual, std::nullopt,
         webshell::UpdaterFailure{"timed out"},
         Notification{"Kestmor", "Update check failed. Please try again later."}, "Check for updates",
         std::nullopt, 0, "kestmor: update check failed: timed out\n"},
        {"failure, manual, German", UiLanguage::german, CheckKind::manual, std::nullopt,
         webshell::UpdaterFailure{"kein Netz"},
         Notification{"Kestmor", "Update-Prüfung fehlgeschlagen. Bitte später erneut versuchen."},
         "Check for updates", std::nullopt, 0, "kestmor: update check failed: kein Netz\n"},
    };
    for (const auto& c : cases) {
        // start resets the pending version, so the case's own pending version is set after it and
        // before the check.
        start(c.language);
        *kestmor::PENDING_VERSION.lock() = c.pending_before;
        updates.set_checks({c.answer});
        testing::internal::CaptureStderr();
        check(c.kind);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderr_text) << c.name;
        if (c.notification) {
            EXPECT_EQ(shown(), std::vector<Notification>{*c.notification}) << c.name;
        } else {
            EXPECT_TRUE(shown().empty()) << c.name;
        }
        EXPECT_EQ(update_item->text(), c.item_text) << c.name;
        // Neither an answer without a release nor a failure clears a version already pending.
        EXPECT_EQ(kestmor::read_pending_version(), c.pending_after) << c.name;
        EXPECT_EQ(signals(), c.signals) << c.name;
    }
}

TEST_F(UpdateCheck, AnUpdaterThatCannotBeBuiltEndsEvenAManualCheckWithoutASign) {
    start(UiLanguage::english);
    // When the updater cannot be built the check stops after the build call, with no notification,
    // output or signal, even for a manual check.
    updates.set_build_fails(true);
    testing::internal::CaptureStderr();
    check(CheckKind::manual);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(signals(), 0u);
    EXPECT_EQ(updates.calls(), std::vector<std::string>{"build"});
}

TEST_F(UpdateCheck, WithoutMainWindowOrMenuAReleaseStillBecomesPendingAndIsAnnounced) {
    // With no menu item and the main window forgotten, the item text and the signal have nowhere
    // to go, yet the pending version and the notification still happen.
    start(UiLanguage::english, false);
    app->forget_window_for_test("main");
    updates.set_checks({release("0.7.0")});
    check(CheckKind::periodic);
    EXPECT_EQ(kestmor::read_pending_version(), "0.7.0");
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].title, "Kestmor 0.7.0 is available");
}

TEST_F(UpdateCheck, TheMenuTextIsSetOnTheMainThreadBeforeTheCheckEnds) {
    start(UiLanguage::english);
    std::vector<std::string> seen_on_main;
    // The observer records the thread each text change runs on; exactly one change is expected,
    // and it must run on the main thread.
    auto subscription = update_item->observe([&](const webshell::MenuItem& item) {
        seen_on_main.push_back(item.text() + (app->main_thread().is_current() ? " on main" : " elsewhere"));
    });
    updates.set_checks({release("0.5.2")});
    check(CheckKind::periodic);
    EXPECT_EQ(seen_on_main, std::vector<std::string>{"Install update 0.5.2 on main"});
}

TEST_F(UpdateCheck, ANotificationServiceThatFailsStopsNothing) {
    start(UiLanguage::english);
    // A failing notifier must not stop the release from becoming pending or the signal from being
    // sent.
    app->fake_notifier()->failing = true;
    updates.set_checks({release("0.5.2")});
    check(CheckKind::manual);
    EXPECT_EQ(kestmor::read_pending_version(), "0.5.2");
    EXPECT_EQ(signals(), 1u);
}

} // namespace
