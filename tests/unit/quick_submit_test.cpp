/*
 * Tests the quick-question path. keep_pictures filters candidate picture data URLs by prefix,
 * count and size. make_pending_ask builds a PendingAsk from text and pictures, or gives nothing
 * when there is nothing to send. quick_submit stores that question in the shared app state, hides
 * the quick window and brings the main window to the chat. The unit tests call the library
 * functions directly with Clock::now(), while the QuickSubmit fixture drives quick_submit through
 * a fake app whose windows record each call as a string, so expectations compare those call lists.
 */
#include "lib/quick/quick_commands.h"
#include "lib/quick/quick_submission.h"
#include "support/command_app.h"

#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;
using Texts = std::vector<std::string>;

// A valid picture of exactly `size` bytes.
std::string picture(std::size_t size, char fill = 'A') {
    // resize pads the 22-byte prefix with `fill` up to `size`, so the prefix counts toward the
    // size. Below 22 it cuts the prefix instead: picture(20) is its first 20 characters, which
    // still begin with "data:image/" and so still pass keep_pictures.
    std::string data = "data:image/png;base64,";
    data.resize(size, fill);
    return data;
}

// The cases show a case-sensitive test for all of "data:image/": the bare prefix passes,
// "data:image" without the slash is refused, and so is "DATA:". Kept pictures come out in their
// given order.
TEST(QuickSubmission, KeepsOnlyPictureDataUrlsAndAtMostEight) {
    const auto a = picture(30, 'a');
    const auto b = picture(30, 'b');
    struct Case {
        const char* name;
        Texts candidates;
        Texts kept;
    };
    // Ten valid 25-byte pictures with distinct fills '0' to '9', so the cap case can tell which
    // eight survive: the first eight, '0' to '7'.
    Texts ten;
    for (char fill = '0'; fill <= '9'; ++fill) {
        ten.push_back(picture(25, fill));
    }
    const std::vector<Case> cases = {
        {"none", {}, {}},
        {"the bare prefix is a picture", {"data:image/"}, {"data:image/"}},
        {"shorter than the prefix", {"data:image"}, {}},
        {"prefix in other case", {"DATA:image/png;base64,AA", a}, {a}},
        {"not an image", {"data:text/plain;base64,AA", "image/png", "", a}, {a}},
        {"order kept", {b, a}, {b, a}},
        {"ten valid: the first eight", ten, Texts(ten.begin(), ten.begin() + 8)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kestmor::keep_pictures(c.candidates), c.kept) << c.name;
    }

    // Refused candidates do not use up the budget: eight good ones after two bad ones are all kept.
    Texts mixed = {"data:text/plain,x", "DATA:image/png,x"};
    // Two refused candidates and then eight good ones make ten entries, and all eight good ones
    // are kept only if the cap counts kept pictures rather than candidates seen.
    mixed.insert(mixed.end(), ten.begin(), ten.begin() + 8);
    EXPECT_EQ(kestmor::keep_pictures(mixed).size(), 8u);
}

// The two limits act differently. A picture of 20,000,000 bytes or more is skipped and later ones
// are still considered, but once a picture would bring the kept total to 60,000,000 the scan
// stops.
TEST(QuickSubmission, SizeLimitsPerPictureAndInTotal) {
    // Each picture must stay below 20,000,000 bytes; a refused one is skipped and the scan goes on.
    EXPECT_EQ(kestmor::keep_pictures({picture(19'999'999), picture(20)}).size(), 2u);
    // 20,000,000 is exactly the per-picture limit, so it is refused and the 20-byte picture after
    // it is the only one kept.
    const auto kept = kestmor::keep_pictures({picture(20'000'000), picture(20, 'z')});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0], picture(20, 'z'));

    // Three of 19,000,000 bytes make 57,000,000; a fourth of 3,000,000 reaches 60,000,000, so it and
    // everything after it, however small, is dropped.
    const Texts large = {picture(19'000'000), picture(19'000'000), picture(19'000'000), picture(3'000'000),
                         picture(20)};
    EXPECT_EQ(kestmor::keep_pictures(large).size(), 3u);
    // One byte less stays below the total and is kept; the small one after it then reaches the total.
    const Texts just_under = {picture(19'000'000), picture(19'000'000), picture(19'000'000),
                              picture(2'999'999),  picture(20),         picture(20)};
    // 57,000,000 + 2,999,999 = 59,999,999 stays below the total and is kept. The first 20-byte
    // picture would make 60,000,019, so it and the last one are dropped, leaving four.
    EXPECT_EQ(kestmor::keep_pictures(just_under).size(), 4u);
}

// make_pending_ask appends `image` after `images` before filtering, so with eight valid list
// entries the cap of eight drops `image`. The `image` field is then set to the first kept picture,
// not to the argument.
TEST(QuickSubmission, ImageComesAfterTheListAndTheFirstKeptPictureIsCopiedToImage) {
    Texts eight;
    for (char fill = 'a'; fill < 'a' + 8; ++fill) {
        eight.push_back(picture(20, fill));
    }
    const auto full = kestmor::make_pending_ask("", picture(20, 'z'), eight, Clock::now());
    ASSERT_TRUE(full);
    EXPECT_EQ(full->images, eight); // `image` came ninth
    EXPECT_EQ(full->image, eight.front());

    // The only list entry is not a picture, so the `image` argument is the sole survivor and both
    // fields hold it.
    const auto single =
        kestmor::make_pending_ask("", picture(20, 'z'), Texts{"data:text/plain,x"}, Clock::now());
    ASSERT_TRUE(single);
    EXPECT_EQ(single->images, Texts{picture(20, 'z')});
    EXPECT_EQ(single->image, picture(20, 'z'));

    // With no pictures the question still exists because the text is not blank. Its `images` is
    // empty and `image` is unset.
    const auto text_only = kestmor::make_pending_ask("hi", std::nullopt, std::nullopt, Clock::now());
    ASSERT_TRUE(text_only);
    EXPECT_TRUE(text_only->images.empty());
    EXPECT_FALSE(text_only->image);
}

// 20,001 characters of four bytes each give 80,000 bytes, so the limit counts characters, and the
// cut falls on a character boundary rather than at byte 20,000.
TEST(QuickSubmission, TextIsCutTo20000CharactersAndKeptUntrimmed) {
    const std::string emoji = "\xf0\x9f\x98\x80";
    std::string long_text;
    for (int index = 0; index < 20'001; ++index) {
        long_text += emoji;
    }
    const auto cut = kestmor::make_pending_ask(long_text, std::nullopt, std::nullopt, Clock::now());
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->text.size(), 20'000u * emoji.size());

    // Surrounding whitespace is kept in the stored text. It only matters for the blankness check
    // in the next test.
    const auto padded = kestmor::make_pending_ask("  ask me \n", std::nullopt, std::nullopt, Clock::now());
    ASSERT_TRUE(padded);
    EXPECT_EQ(padded->text, "  ask me \n");
}

TEST(QuickSubmission, BlankTextWithoutPictureIsNothingToSend) {
    // Each blank string is tried three ways. Alone it gives no question. With a non-picture
    // `image` and list it still gives none, since refused pictures do not count. With one valid
    // picture the question exists and keeps the blank text exactly as given.
    for (const char* blank : {"", " ", " \n\t\r\n ", "\xe3\x80\x80\xc2\xa0"}) {
        EXPECT_FALSE(kestmor::make_pending_ask(blank, std::nullopt, std::nullopt, Clock::now())) << blank;
        EXPECT_FALSE(kestmor::make_pending_ask(blank, "data:text/plain,x", Texts{"x"}, Clock::now()))
            << blank;
        const auto with_picture = kestmor::make_pending_ask(blank, picture(20), std::nullopt, Clock::now());
        ASSERT_TRUE(with_picture) << blank;
        EXPECT_EQ(with_picture->text, blank);
    }
    // Characters past the limit do not count: a text whose first 20,000 characters are blank is blank.
    EXPECT_FALSE(
        kestmor::make_pending_ask(std::string(20'000, ' ') + "x", std::nullopt, std::nullopt, Clock::now()));
}

TEST(QuickSubmission, PicturesAreMovedIntoTheQuestion) {
    // Strings of 1 MiB cannot fit a small-string buffer, so each owns a heap buffer whose address
    // carries over only on a move. Equal data() pointers therefore show that the strings were
    // moved into the question, not copied.
    Texts images = {picture(1 << 20, 'a'), picture(1 << 20, 'b')};
    const char* first = images[0].data();
    const char* second = images[1].data();
    const auto ask = kestmor::make_pending_ask("x", std::nullopt, std::move(images), Clock::now());
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->images[0].data(), first);
    EXPECT_EQ(ask->images[1].data(), second);
}

// The quick window starts visible and the main window hidden, as right after the user opens the
// quick window. `now` is fixed so a test can compare the stored creation time.
class QuickSubmit : public testing::Test {
protected:
    void SetUp() override {
        app = fake::make_command_app();
        quick().visible = true;
        main().visible = false;
    }

    fake::FakeWindow& main() { return *app->fake_window("main"); }
    fake::FakeWindow& quick() { return *app->fake_window("quick"); }
    // Returns a copy of the stored question, read through the shared state's lock().
    std::optional<kestmor::PendingAsk> pending() {
        return app->state<kestmor::SharedAppState>().lock()->pending;
    }

    // Looks the calling window up by label and passes the fixture's `now`. app->window must find a
    // window for every label used, including "computer".
    void submit(std::string_view window, std::string text, std::optional<std::string> image = std::nullopt,
                std::optional<Texts> images = std::nullopt) {
        kestmor::quick_submit(*app, *app->window(window), std::move(text), std::move(image),
                              std::move(images), now);
    }

    // The main window's calls after the submission, without the URL query.
    std::vector<std::string> main_calls() {
        std::vector<std::string> calls;
        for (const auto& call : main().calls) {
            if (call != "url") {
                calls.push_back(call);
            }
        }
        return calls;
    }

    const Clock::time_point now = Clock::now();
    std::unique_ptr<fake::FakeApp> app;
};

// The first main-window call is the pending event, not a navigation, so the fake main window
// starts on a URL that counts as the chat. The window is then unminimized, shown and focused, in
// that order.
TEST_F(QuickSubmit, StoresTheQuestionHidesTheQuickWindowAndWakesTheOpenChat) {
    submit("quick", "what is this?", picture(20));
    const auto ask = pending();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->text, "what is this?");
    EXPECT_EQ(ask->images, Texts{picture(20)});
    EXPECT_EQ(ask->created, now);
    EXPECT_FALSE(quick().visible);
    EXPECT_EQ(main_calls(),
              (std::vector<std::string>{"eval window.dispatchEvent(new Event('kestmor-desktop-pending'))",
                                        "unminimize", "show", "focus"}));
}

TEST_F(QuickSubmit, OpensTheChatWhenTheMainWindowShowsAnythingElse) {
    // The chat test is a plain prefix test on host and path. Any path starting "/chat" counts,
    // even "/chatroom". A different case, a language prefix, another host, the app's own page or
    // an unreadable URL leads to navigation to the chat instead.
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {"https://kestmor.test/chat", true},
        {"https://kestmor.test/chat/42", true},
        {"https://kestmor.test/chatroom", true},     // a plain prefix test
        {"http://kestmor.test:8080/chat?x=1", true}, // scheme and port are not compared
        {"https://kestmor.test/", false},
        {"https://kestmor.test/Chat", false},
        {"https://kestmor.test/en/chat", false},
        {"https://other.test/chat", false},
        {"app://localhost/index.html#/chat", false},
        {std::nullopt, false}, // the URL cannot be read
    };
    for (const auto& [url, on_chat] : cases) {
        SCOPED_TRACE(url.value_or("(no URL)"));
        // Each case starts from an empty call list and a visible quick window, since the previous
        // submission hid it.
        main().calls.clear();
        main().current_url = url;
        quick().visible = true;
        submit("quick", "hello");
        const auto calls = main_calls();
        ASSERT_FALSE(calls.empty());
        if (on_chat) {
            EXPECT_EQ(calls.front(), "eval window.dispatchEvent(new Event('kestmor-desktop-pending'))");
        } else {
            EXPECT_EQ(calls.front(), "navigate https://kestmor.test/chat");
        }
        // Either way the first call is followed by three more, and the main window ends visible.
        EXPECT_EQ(calls.size(), 4u);
        EXPECT_TRUE(main().visible);
    }
}

// quick_submit replaces pending outright: an earlier unsent question is neither kept nor merged.
TEST_F(QuickSubmit, ANewQuestionReplacesTheOldOne) {
    submit("quick", "first");
    submit("quick", "second");
    EXPECT_EQ(pending()->text, "second");
}

TEST_F(QuickSubmit, NothingToSendOrAWrongCallerChangesNothing) {
    // Four submissions are refused: blank text, a caller labelled "computer", the main window, and
    // the quick window once it shows the chat URL. None of them may store a question, hide the
    // quick window or touch the main window.
    submit("quick", " \n ");
    submit("computer", "hello");
    submit("main", "hello");
    // The quick window is accepted as caller only while it shows its own page, so its label alone
    // is not enough.
    quick().current_url = "https://kestmor.test/chat";
    submit("quick", "hello");
    EXPECT_FALSE(pending());
    EXPECT_TRUE(quick().visible);
    EXPECT_TRUE(main_calls().empty());
}

TEST_F(QuickSubmit, WithoutAMainWindowTheQuestionStaysPending) {
    // An app holding only the shared state and a quick window. With no main window to bring
    // forward, the question is still stored and the quick window still hidden.
    auto bare = fake::make_app([] {
        webshell::AppParts parts;
        parts.state = std::make_unique<webshell::StateRegistry>();
        parts.state->emplace<kestmor::SharedAppState>();
        return parts;
    }());
    bare->manage(kestmor::build_context({}));
    auto& quick_only = bare->add_window(kestmor::quick_window_settings(false));
    // The quick window's own page, which the caller check accepts.
    quick_only.current_url = "app://localhost/quick.html";
    quick_only.visible = true;
    kestmor::quick_submit(*bare, quick_only, "hello", std::nullopt, std::nullopt, now);
    EXPECT_TRUE(bare->state<kestmor::SharedAppState>().lock()->pending);
    EXPECT_FALSE(quick_only.visible);
}

} // namespace
