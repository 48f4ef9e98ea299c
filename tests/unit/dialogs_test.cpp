/*
 * Tests of the dialog service's file and folder pickers against fake dialogs. The fake answers
 * each picker from a queue of prepared answers; when the queue is empty, it keeps the open picker
 * in a held list until the test answers or drops it. The fixture builds an app with only a state
 * registry and the dialog service, and adds one window labelled computer as the pickers' parent.
 * Blocking picks are made from a worker and show the picker on the main thread. The callback form
 * returns at once and answers later on the main thread, and a reply dropped unanswered counts as a
 * cancel.
 */
#include "support/fake_shell.h"

#include <gtest/gtest.h>

namespace {

using webshell::PickedPaths;
using webshell::PickerKind;

class Pickers : public testing::Test {
protected:
    Pickers() {
        webshell::AppParts parts;
        parts.state = std::make_unique<webshell::StateRegistry>();
        parts.services.emplace_back(webshell::DialogService{});
        app = fake::make_app(std::move(parts));
        webshell::WindowSettings settings;
        settings.label = "computer";
        app->add_window(settings);
        window = app->window("computer");
    }

    fake::FakeDialogs& dialogs() { return *app->fake_dialogs(); }

    std::unique_ptr<fake::FakeApp> app;
    std::shared_ptr<webshell::Window> window;
};

TEST_F(Pickers, AWorkerGetsTheChosenFilesInOrderFromAPickerShownOnTheMainThread) {
    // The second path holds a byte that is not valid UTF-8; it comes back unchanged, and both
    // paths keep the order the dialog gave them.
    dialogs().answers.push_back(PickedPaths{{"/b", "/a\xFF"}});
    const auto picked = app->on_worker([&] { return app->dialogs()->pick_files(window); });
    ASSERT_TRUE(picked.has_value()) << picked.error();
    EXPECT_EQ(*picked, (PickedPaths{{"/b", "/a\xFF"}}));
    ASSERT_EQ(dialogs().shown.size(), 1u);
    EXPECT_EQ(dialogs().shown[0].kind, PickerKind::several_files);
    EXPECT_EQ(dialogs().shown[0].parent_label, "computer");
    EXPECT_TRUE(dialogs().shown[0].on_main_thread);
}

TEST_F(Pickers, TheFolderPickerAnswersItsFolderOrNoneWhenCancelled) {
    dialogs().answers.push_back(PickedPaths{{"/home/u/project"}});
    // nullopt in the queue stands for the user cancelling; the folder pick turns it into an empty
    // optional inside a successful result.
    dialogs().answers.push_back(std::nullopt);
    const auto chosen = app->on_worker([&] { return app->dialogs()->pick_folder(window); });
    const auto cancelled = app->on_worker([&] { return app->dialogs()->pick_folder(window); });
    ASSERT_TRUE(chosen.has_value() && cancelled.has_value());
    EXPECT_EQ(*chosen, std::filesystem::path("/home/u/project"));
    EXPECT_EQ(*cancelled, std::nullopt);
    EXPECT_EQ(dialogs().shown.at(0).kind, PickerKind::single_folder);
}

TEST_F(Pickers, APickerThatGoesAwayUnansweredAnswersCancelled) {
    auto waiting = std::async(std::launch::async, [&] { return app->dialogs()->pick_files(window); });
    // The worker's request to show the picker only runs when the main loop is pumped; with no
    // queued answer it ends up held.
    while (dialogs().held.empty()) {
        app->pump();
    }
    // The main loop goes on while the worker waits.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    // Clearing the held list drops the reply unanswered, which wakes the worker with a cancel.
    dialogs().held.clear();
    const auto picked = waiting.get();
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(*picked, std::nullopt);
}

TEST_F(Pickers, OnlyTheFirstAnswerCounts) {
    auto waiting = std::async(std::launch::async, [&] { return app->dialogs()->pick_files(window); });
    while (dialogs().held.empty()) {
        app->pump();
    }
    dialogs().held[0].answer(PickedPaths{{"/first"}});
    // The second answer on the same reply is ignored.
    dialogs().held[0].answer(PickedPaths{{"/second"}});
    dialogs().held.clear();
    EXPECT_EQ(*waiting.get(), (PickedPaths{{"/first"}}));
}

TEST_F(Pickers, OnTheMainThreadAPickerFailsInsteadOfWaitingForItself) {
    dialogs().answers.push_back(PickedPaths{{"/never"}});
    // On the main thread a blocking pick would wait for a picker only this thread could show, so
    // it fails at once and the queued answer stays unused.
    const auto picked = app->dialogs()->pick_files(window);
    ASSERT_FALSE(picked.has_value());
    EXPECT_NE(picked.error().find("main thread"), std::string::npos);
    EXPECT_TRUE(dialogs().shown.empty());
}

TEST_F(Pickers, ACallbackPickerReturnsAtOnceAndAnswersOnTheMainThreadWhenTheUserIsDone) {
    std::vector<std::pair<webshell::PickOutcome, bool>> answers;
    app->on_worker([&] {
        app->dialogs()->show_picker_then(
            PickerKind::several_files, window, [&](webshell::PickOutcome outcome) {
                answers.emplace_back(std::move(outcome), app->main_thread().is_current());
            });
    });
    while (dialogs().held.empty()) {
        app->pump();
    }
    // The worker has already returned, but the callback waits for the user's answer.
    EXPECT_TRUE(answers.empty());
    dialogs().held[0].answer(PickedPaths{{"/chosen"}});
    // Answering runs the callback right away, and on the main thread.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first, webshell::PickOutcome(PickedPaths{{"/chosen"}}));
    EXPECT_TRUE(answers[0].second);
    // Without a parent nothing is shown, and the answer says why.
    app->dialogs()->show_picker_then(PickerKind::single_folder, nullptr, [&](webshell::PickOutcome outcome) {
        answers.emplace_back(std::move(outcome), true);
    });
    // With a null parent the callback runs during the call itself, and the shown list stays at the
    // one earlier picker.
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_FALSE(answers[1].first.has_value());
    EXPECT_EQ(dialogs().shown.size(), 1u);
}

TEST(PickerReply, DroppedUnansweredItAnswersCancelledOnce) {
    std::vector<PickedPaths> answers;
    {
        // Both the original and the moved-to reply are destroyed at the closing brace, yet the
        // callback runs only once, with a cancel.
        webshell::PickerReply reply([&](PickedPaths paths) { answers.push_back(std::move(paths)); });
        webshell::PickerReply moved(std::move(reply));
    }
    EXPECT_EQ(answers, std::vector<PickedPaths>{std::nullopt});
}

} // namespace
