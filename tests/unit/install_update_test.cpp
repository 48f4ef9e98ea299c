/*
 * Tests the install-update task and the commands that start it against a scripted fake updater
 * from fake::UpdateTest, which records each step as a string such as "build", "check", "install
 * 0.6.0" or "restart". Each test scripts the fake: its check results, its install result, a
 * restart error and hooks that run during a check or an install. It then runs the task and pumps
 * the main thread. The assertions read captured stderr, the recorded calls, the update menu item's
 * text, the shown notifications, the installing flag, the pending version and the count of signals
 * to the page.
 */
#include "support/update_fixture.h"
#include "update/install_update.h"
#include "update/update_commands.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>

namespace {

using kestmor::UiLanguage;
using webshell::Notification;

// The fixture adds ways to run the task synchronously or to wait for one started in the
// background.
class InstallUpdate : public fake::UpdateTest {
protected:
    void install() {
        // The task runs through on_worker and not on the test thread; the pump that follows
        // handles whatever it posted back to the main thread before the test makes its checks.
        app->on_worker([&] { kestmor::install_update(*app); });
        app->pump();
    }
    // Pumps the main thread until `done` holds or five seconds have passed.
    template <class Done>
    bool pump_until(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            app->pump();
            // Sleeping a millisecond between pumps keeps the wait from spinning a core while a
            // worker thread makes progress.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // One more pump after the loop handles work posted just as `done` turned true or the
        // deadline passed, and `done` is read again so that the result is the final state: false
        // only on a timeout.
        app->pump();
        return done();
    }
    // Only an exact match counts, so "install" would not match the recorded "install 0.5.2".
    bool called(const std::string& call) { return std::ranges::count(updates.calls(), call) > 0; }
};

// Each case scripts one way a pending install can end, starting from a pending 0.5.2. When the
// build fails or the second check finds no release, nothing is installed: the item keeps its text,
// stderr stays empty and nothing is shown. Once an install is tried, the item shows the
// downloading text. A too-slow download gets its own notification, while other install errors
// share the generic one.
TEST_F(InstallUpdate, EachOutcomeOfAPendingInstall) {
    struct Case {
        const char* name;
        UiLanguage language;
        bool build_fails;
        webshell::UpdateCheck second_check;
        std::expected<void, std::string> installed;
        std::vector<std::string> calls;
        std::string item_text;
        std::string stderr_text;
        std::vector<Notification> notifications;
    };
    const std::vector<Case> cases = {
        {"cannot build an updater",
         UiLanguage::english,
         true,
         webshell::NoRelease{},
         {},
         {"build"},
         "Install update 0.5.2",
         "",
         {}},
        {"no release any more",
         UiLanguage::english,
         false,
         webshell::NoRelease{},
         {},
         {"build", "check"},
         "Install update 0.5.2",
         "",
         {}},
        {"second check fails",
         UiLanguage::german,
         false,
         webshell::UpdaterFailure{"offline"},
         {},
         {"build", "check"},
         "Install update 0.5.2",
         "",
         {}},
        {"download fails",
         UiLanguage::english,
         false,
         release("0.5.2"),
         std::unexpected("the server answered 404"),
         {"build", "check", "install 0.5.2"},
         "Downloading update…",
         "kestmor: update failed: the server answered 404\n",
         {{"Kestmor", "Update failed. Please download again from kestmor.test/download."}}},
        {"signature fails, German",
         UiLanguage::german,
         false,
         release("0.5.2"),
         std::unexpected("the signature does not match"),
         {"build", "check", "install 0.5.2"},
         "Update wird geladen …",
         "kestmor: update failed: the signature does not match\n",
         {{"Kestmor", "Update fehlgeschlagen. Bitte neu von kestmor.test/download laden."}}},
        {"download too slow",
         UiLanguage::english,
         false,
         release("0.5.2"),
         std::unexpected(
             "fetching https://kestmor.test/p.tar.gz failed: the download is too slow: 600 bytes in "
             "60 s, less than 8192 bytes a second"),
         {"build", "check", "install 0.5.2"},
         "Downloading update…",
         "kestmor: update failed: fetching https://kestmor.test/p.tar.gz failed: the download is too slow: "
         "600 "
         "bytes in 60 s, less than 8192 bytes a second\n",
         {{"Kestmor",
           "Update failed: the download was too slow. Please try again later or download again from "
           "kestmor.test/download."}}},
        {"download too slow, German",
         UiLanguage::german,
         false,
         release("0.5.2"),
         std::unexpected(
             "fetching https://kestmor.test/p.tar.gz failed: the download is too slow: 600 bytes in "
             "60 s, less than 8192 bytes a second"),
         {"build", "check", "install 0.5.2"},
         "Update wird geladen …",
         "kestmor: update failed: fetching https://kestmor.test/p.tar.gz failed: the download is too slow: "
         "600 "
         "bytes in 60 s, less than 8192 bytes a second\n",
         {{"Kestmor",
           "Update fehlgeschlagen: Der Download war zu langsam. Bitte später erneut versuchen oder neu "
           "von kestmor.test/download laden."}}},
        // Installed, but the program cannot restart into it: not a failed update, the new version starts
        // next time.
        {"installed, restart refused",
         UiLanguage::german,
         false,
         release("0.6.0"),
         {},
         {"build", "check", "install 0.6.0", "restart"},
         "Update wird geladen …",
         "kestmor: update installed: version 0.6.0 starts the next time Kestmor starts (restart refused)\n",
         {{"Kestmor", "Kestmor 0.6.0 ist installiert und startet beim nächsten Mal."}}},
    };
    for (const auto& c : cases) {
        // Each case starts the app again in its language and clears the fake's recorded calls, so
        // no case sees another case's state.
        start(c.language);
        updates.reset();
        // With a refused restart, the one case that installs takes the path where the new version
        // waits for the next start, and the program does not end.
        updates.set_restart_error("restart refused");
        updates.set_build_fails(c.build_fails);
        updates.set_checks({c.second_check});
        updates.set_install_result(c.installed);
        *kestmor::PENDING_VERSION.lock() = "0.5.2";
        ASSERT_TRUE(update_item->set_text("Install update 0.5.2"));

        // CaptureStderr starts collecting stderr here, and GetCapturedStderr below stops
        // collecting and returns what was written during the install.
        testing::internal::CaptureStderr();
        install();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderr_text) << c.name;
        EXPECT_EQ(updates.calls(), c.calls) << c.name;
        EXPECT_EQ(update_item->text(), c.item_text) << c.name;
        EXPECT_EQ(shown(), c.notifications) << c.name;
        // The pending version is the checks' business alone.
        EXPECT_EQ(kestmor::read_pending_version(), "0.5.2") << c.name;
        EXPECT_FALSE(kestmor::read_installing()) << c.name;
        // One signal as the task starts and one as it ends.
        EXPECT_EQ(signals(), 2u) << c.name;
    }
}

// The release that the second check finds is installed, whatever the pending version was, and the program is
// asked to end in order; the restart itself waits for the application to be gone, so the task only hands it
// over and goes no further.
TEST_F(InstallUpdate, AnInstalledReleaseEndsTheProgramAndLeavesTheRestartToItsEnd) {
    start(UiLanguage::english);
    // The second check finds 0.6.0, a newer release than the pending 0.5.2, and that is the
    // version installed.
    updates.set_checks({release("0.6.0")});
    *kestmor::PENDING_VERSION.lock() = "0.5.2";
    testing::internal::CaptureStderr();
    install();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // With no restart error set, the restart step succeeds and the task asks the app to exit.
    EXPECT_EQ(updates.calls(), (std::vector<std::string>{"build", "check", "install 0.6.0", "restart"}));
    EXPECT_TRUE(app->exit_requested());
    EXPECT_TRUE(shown().empty());
    // The flag stays set because the task handed over the restart and did not finish. For the same
    // reason only the start signal was sent.
    EXPECT_TRUE(kestmor::read_installing());
    EXPECT_EQ(signals(), 1u);
    // The handed-over restart is a callable; calling it here stands for the app's end, and the
    // fake records "restarted" as its last call.
    auto restart = app->take_restart();
    ASSERT_TRUE(restart);
    EXPECT_EQ((*restart)(), "not restarted in tests");
    EXPECT_EQ(updates.calls().back(), "restarted");
}

// A Quit that came first wins: the program ends without a restart, and the user learns that the installed
// version starts next time.
TEST_F(InstallUpdate, ARestartAskedForWhileTheProgramEndsIsNotMade) {
    start(UiLanguage::english);
    updates.set_checks({release("0.5.2")});
    // The hook runs while the package installs, so the exit is asked for before the task reaches
    // its restart.
    updates.set_during_install([&] { app->exit(0); });
    *kestmor::PENDING_VERSION.lock() = "0.5.2";
    testing::internal::CaptureStderr();
    install();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kestmor: update installed: version 0.5.2 starts the next time Kestmor starts (the program is "
              "ending)\n");
    // No restart was handed over, so take_restart yields nothing.
    EXPECT_FALSE(app->take_restart());
    EXPECT_EQ(shown(),
              (std::vector<Notification>{{"Kestmor", "Kestmor 0.5.2 is installed and starts next time."}}));
    EXPECT_FALSE(kestmor::read_installing());
}

// A download may stall for minutes: the task holds none of the runtime's pool threads meanwhile, so timers
// and short tasks (two that wait for each other need both threads) still run while it waits.
TEST_F(InstallUpdate, AStalledDownloadHoldsNoPoolThread) {
    start(UiLanguage::english);
    updates.set_checks({release("0.5.2")});
    *kestmor::PENDING_VERSION.lock() = "0.5.2";
    // Unused; the promise that the meeting fulfils is created in the hook.
    std::promise<void> both_ran;
    updates.set_during_install([&] {
        // The counter and the promise are shared pointers, so the two pool tasks keep them alive
        // even if the hook returns first.
        auto arrived = std::make_shared<std::atomic<int>>(0);
        auto both = std::make_shared<std::promise<void>>();
        // Whichever task raises the count to two fulfils the promise. The first one waits, for at
        // most 30 seconds, until the second has arrived. A pool thread held by the install would
        // leave the second task unstarted.
        auto meet = [arrived, both] {
            if (++*arrived == 2) {
                both->set_value();
            }
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (*arrived < 2 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        // One task is spawned now and one is scheduled through a timer, which covers both kinds of
        // pool work.
        app->runtime().spawn(meet);
        app->runtime().after(std::chrono::milliseconds(1), meet);
        // Bounded only so that a fault fails instead of hanging the suite.
        EXPECT_EQ(both->get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    });
    // The refused restart makes the task end by itself, so the wait below can finish when
    // "restart" has been called and the flag is clear.
    updates.set_restart_error("restart refused");
    testing::internal::CaptureStderr();
    kestmor::start_install_update(*app);
    ASSERT_TRUE(pump_until([&] { return called("restart") && !kestmor::read_installing(); }));
    // The captured text is only read to stop capturing; this test does not check it.
    testing::internal::GetCapturedStderr();
}

TEST_F(InstallUpdate, WithNothingPendingItChecksAsTheUserAskedWhileUpdatingIsTrue) {
    start(UiLanguage::english);
    bool installing_during_check = false;
    // The hook reads the flag from inside the check, while the task is still running.
    updates.set_during_check([&] { installing_during_check = kestmor::read_installing(); });
    updates.set_checks({release("0.5.2")});
    install();
    EXPECT_TRUE(installing_during_check);
    EXPECT_FALSE(kestmor::read_installing());
    EXPECT_EQ(updates.calls(), (std::vector<std::string>{"build", "check"}));
    // With nothing pending before, the check's result becomes the pending version and the item's
    // text, and a notification reports it.
    EXPECT_EQ(kestmor::read_pending_version(), "0.5.2");
    EXPECT_EQ(update_item->text(), "Install update 0.5.2");
    // Start, the check's own, end.
    EXPECT_EQ(signals(), 3u);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].title, "Kestmor 0.5.2 is available");
}

TEST_F(InstallUpdate, ASecondTaskWhileOneWorksEndsAtOnceWithoutASignal) {
    start(UiLanguage::english);
    std::mutex mutex;
    std::condition_variable changed;
    bool release_check = false;
    // The check blocks until the test releases it, which keeps the first task busy while a second
    // one is started.
    updates.set_during_check([&] {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return release_check; });
    });
    // This runs in the background, unlike install(), and the test waits until the check has really
    // begun.
    kestmor::start_install_update(*app);
    ASSERT_TRUE(pump_until([&] { return called("check"); }));
    ASSERT_EQ(signals(), 1u);

    // A second task, run to its end: it sends no signal, makes no calls and leaves the first
    // task's flag set.
    install();
    EXPECT_EQ(signals(), 1u);
    EXPECT_TRUE(kestmor::read_installing());
    EXPECT_EQ(updates.calls(), (std::vector<std::string>{"build", "check"}));

    {
        // release_check is set under the mutex that the waiting predicate reads it under, so the
        // notify cannot slip in between the check and the wait and be lost.
        std::lock_guard lock(mutex);
        release_check = true;
    }
    changed.notify_all();
    // Once released, the first task ends with its own end signal, which makes two in all.
    ASSERT_TRUE(pump_until([&] { return !kestmor::read_installing() && signals() == 2; }));
}

// Quit while the package downloads: whether the download gives up or ends just as the stop comes, nothing
// restarts; one line says what became of the update, and so does a notification while one can still be shown.
TEST_F(InstallUpdate, AStopDuringTheDownloadEndsWithoutRestart) {
    struct Case {
        const char* name;
        std::expected<void, std::string> installed;
        std::string stderr_text;
        Notification notification;
    };
    const std::vector<Case> cases = {
        {"the download gives up",
         std::unexpected(
             "fetching https://kestmor.test/desktop/kestmor.tar.gz failed: the program is ending"),
         "kestmor: update failed: fetching https://kestmor.test/desktop/kestmor.tar.gz failed: the program "
         "is "
         "ending\n",
         {"Kestmor", "Update failed. Please download again from kestmor.test/download."}},
        {"the download had just ended",
         {},
         "kestmor: update installed: version 0.5.2 starts the next time Kestmor starts (the program is "
         "ending)\n",
         {"Kestmor", "Kestmor 0.5.2 is installed and starts next time."}},
    };
    for (const auto& c : cases) {
        start(UiLanguage::english);
        updates.reset();
        updates.set_checks({release("0.5.2")});
        updates.set_install_result(c.installed);
        // The stop request from the hook arrives while the install is under way. Each case scripts
        // the install's result as a download that gave up or one that had finished.
        updates.set_during_install([&] { app->runtime().request_stop(); });
        *kestmor::PENDING_VERSION.lock() = "0.5.2";

        testing::internal::CaptureStderr();
        install();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderr_text) << c.name;
        EXPECT_EQ(updates.calls(), (std::vector<std::string>{"build", "check", "install 0.5.2"})) << c.name;
        EXPECT_EQ(shown(), std::vector<Notification>{c.notification}) << c.name;
        EXPECT_FALSE(kestmor::read_installing()) << c.name;
    }
}

TEST_F(InstallUpdate, AManualCheckCutShortByAStopSaysSoAsAnyFailedCheck) {
    start(UiLanguage::english);
    // The scripted failure carries the stopping message, while the stop itself arrives from the
    // hook during the check.
    updates.set_during_check([&] { app->runtime().request_stop(); });
    updates.set_checks({webshell::UpdaterFailure{"fetching the manifest failed: the program is ending"}});
    testing::internal::CaptureStderr();
    install();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kestmor: update check failed: fetching the manifest failed: the program is ending\n");
    EXPECT_EQ(shown(),
              (std::vector<Notification>{{"Kestmor", "Update check failed. Please try again later."}}));
    EXPECT_FALSE(kestmor::read_installing());
}

// desktop_update starts the task only when the caller check passed and a version is pending. The
// three other combinations do nothing.
TEST_F(InstallUpdate, DesktopUpdateStartsTheTaskOnlyForTheServicePageWhileAVersionIsPending) {
    struct Case {
        kestmor::CallerCheck caller;
        std::optional<std::string> pending;
        bool starts;
    };
    const std::vector<Case> cases = {
        {kestmor::CallerCheck::passed, "0.5.2", true},
        {kestmor::CallerCheck::passed, std::nullopt, false},
        {kestmor::CallerCheck::refused, "0.5.2", false},
        {kestmor::CallerCheck::refused, std::nullopt, false},
    };
    for (const auto& c : cases) {
        start(UiLanguage::english);
        updates.reset();
        *kestmor::PENDING_VERSION.lock() = c.pending;
        kestmor::desktop_update(*app, c.caller);
        if (c.starts) {
            // A started task ends once its check is recorded and the flag is clear; the scripted
            // checks decide the rest.
            EXPECT_TRUE(pump_until([&] { return called("check") && !kestmor::read_installing(); }));
        } else {
            // A task that started would signal the page at once; give one the time to show itself.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            app->pump();
            EXPECT_TRUE(updates.calls().empty());
            EXPECT_EQ(signals(), 0u);
        }
    }
}

} // namespace
