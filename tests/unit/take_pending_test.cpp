/*
 * Checks how desktop_take_pending hands a held question to a window. The fixture stores a
 * PendingAsk in the shared app state and calls the function with a clock reading of `created +
 * after`, so each test sets the question's age exactly without sleeping.
 */
#include "lib/quick/take_pending.h"
#include "support/command_app.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class TakePending : public testing::Test {
protected:
    void SetUp() override { app = fake::make_command_app(); }

    void hold(kestmor::PendingAsk ask) {
        app->state<kestmor::SharedAppState>().lock()->pending = std::move(ask);
    }
    bool holding() { return app->state<kestmor::SharedAppState>().lock()->pending.has_value(); }
    // `after` is the question's age, since the reading passed is created + after.
    nlohmann::ordered_json take(std::string_view window, Clock::duration after) {
        return kestmor::desktop_take_pending(*app, *app->window(window), created + after);
    }

    kestmor::PendingAsk text_only() { return {.text = "hi", .images = {}, .image = {}, .created = created}; }

    // One creation time for the whole fixture keeps every age exact.
    const Clock::time_point created = Clock::now();
    std::unique_ptr<fake::FakeApp> app;
};

TEST_F(TakePending, AnswersTheQuestionOnceInItsKeyOrder) {
    hold({.text = "look",
          .images = {"data:image/png;base64,A", "data:image/png;base64,B"},
          .image = "data:image/png;base64,A",
          .created = created});
    const auto answer = take("main", 5s);
    // The expected text fixes the key order text, image, images, which is not the order the fields
    // are written in.
    EXPECT_EQ(answer.dump(), R"({"text":"look","image":"data:image/png;base64,A",)"
                             R"("images":["data:image/png;base64,A","data:image/png;base64,B"]})");
    EXPECT_EQ(take("main", 6s), nullptr); // taken twice: the second call finds nothing
}

TEST_F(TakePending, AQuestionWithoutPictureHasImageNull) {
    hold(text_only());
    EXPECT_EQ(take("main", 0s).dump(), R"({"text":"hi","image":null,"images":[]})");
}

TEST_F(TakePending, ExpiresAt600WholeSecondsAndIsGoneEitherWay) {
    const std::vector<std::pair<Clock::duration, bool>> cases = {
        {0s, true},    {599s, true},      {599900ms, true}, // 599.9 seconds count as 599
        {600s, false}, {600001ms, false}, {3600s, false},
        {-5s, true}, // a clock reading earlier than the item counts as age 0
    };
    // Each case holds a fresh question, because a take removes it whether it is delivered or has
    // expired.
    for (const auto& [age, delivered] : cases) {
        hold(text_only());
        EXPECT_EQ(take("main", age).is_object(), delivered) << std::chrono::duration<double>(age).count();
        EXPECT_FALSE(holding());
    }
}

TEST_F(TakePending, ARefusedCallerLeavesTheQuestionInPlace) {
    hold(text_only());
    EXPECT_EQ(take("quick", 1s), nullptr);
    EXPECT_EQ(take("computer", 1s), nullptr);
    // The main window is refused on the start page and on the same host with another port; the
    // question stays until a page of the expected origin asks.
    app->fake_window("main")->current_url = "app://localhost/index.html"; // still on the start page
    EXPECT_EQ(take("main", 1s), nullptr);
    app->fake_window("main")->current_url = "https://kestmor.test:444/chat";
    EXPECT_EQ(take("main", 1s), nullptr);
    EXPECT_TRUE(holding());

    app->fake_window("main")->current_url = "https://kestmor.test/c/1";
    EXPECT_TRUE(take("main", 1s).is_object());
}

} // namespace
