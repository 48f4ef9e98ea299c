#include "webshell/core/bridge_pieces.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using webshell::PieceStore;

constexpr std::string_view secret = "5f0c2a9de4b1c7a8e3f60d9b2c4a1e7f8d3b6a0c9e2f5d8a1b4c7e0f3a6d9b2c";
constexpr std::string_view token = "0123456789abcdef0123456789abcdef";
constexpr std::string_view other_token = "fedcba9876543210fedcba9876543210";

std::string placeholder(std::size_t index, std::string_view of = token) {
    return webshell::piece_placeholder(of, index);
}

// Sends `text` as pieces of at most `size` bytes, the last one final.
void send(PieceStore& store, std::size_t index, std::string_view text, std::size_t size,
          std::string_view of = token) {
    for (std::size_t at = 0; at < text.size(); at += size) {
        const auto piece = text.substr(at, size);
        ASSERT_TRUE(store.add(of, index, piece, at + size >= text.size(), text.size()));
    }
}

std::expected<webshell::PageCall, std::string> open(PieceStore& store, const json& skeleton,
                                                    std::size_t count, std::string_view of = token,
                                                    std::string_view given_secret = secret) {
    const std::string text = skeleton.dump();
    return webshell::open_pieced_envelope({given_secret, "quick_submit", text, {}}, {of, double(count)},
                                          store, secret);
}

TEST(BridgePieces, PutsEachAssembledStringInItsPlaceholdersPlace) {
    PieceStore store;
    const std::string first(1000, 'a');
    const std::string second = "grüße 😀 " + std::string(3000, 'z');
    send(store, 0, first, 64);
    send(store, 1, second, 7);
    send(store, 2, "x", 1);
    // A string that merely looks like a placeholder of another call stays, as do keys.
    const json skeleton = {
        {"text", "a question"},
        {"images", {placeholder(0), {{"deep", {1, placeholder(2)}}}}},
        {"nested", {{"value", placeholder(1)}}},
        {"foreign", placeholder(0, other_token)},
        {placeholder(0), "keys are never replaced"},
    };
    auto call = open(store, skeleton, 3);
    ASSERT_TRUE(call) << call.error();
    const auto& args = std::get<json>(call->args);
    EXPECT_EQ(args["images"][0], first);
    EXPECT_EQ(args["images"][1]["deep"][1], "x");
    EXPECT_EQ(args["nested"]["value"], second);
    EXPECT_EQ(args["foreign"], placeholder(0, other_token));
    EXPECT_EQ(args[placeholder(0)], "keys are never replaced");
    EXPECT_EQ(store.open_calls(), 0u);
    EXPECT_EQ(store.held_bytes(), 0u);
}

TEST(BridgePieces, RejectsACallWhoseStringsDoNotMatchItsPlaceholders) {
    struct Case {
        const char* name;
        std::size_t sent;
        bool last_final;
        json skeleton;
        std::size_t count;
        std::string_view call_token;
        const char* error;
    };
    const Case cases[] = {
        {"a string is missing", 1, true, {placeholder(0), placeholder(1)}, 2, token, "incomplete"},
        {"the last string lacks its final piece",
         2,
         false,
         {placeholder(0), placeholder(1)},
         2,
         token,
         "incomplete"},
        {"the call names another token",
         1,
         true,
         {placeholder(0, other_token)},
         1,
         other_token,
         "never arrived"},
        {"a placeholder beyond the strings", 1, true, {placeholder(0), placeholder(1)}, 1, token, "missing"},
        {"a placeholder used twice", 1, true, {placeholder(0), placeholder(0)}, 1, token, "missing"},
        {"a string without a placeholder", 2, true, {placeholder(0)}, 2, token, "has no place"},
        {"an unreadable index",
         1,
         true,
         {placeholder(0), placeholder(0, token) + "0:"},
         1,
         token,
         "unreadable"},
        {"an index with a leading zero",
         1,
         true,
         {"kestmor-piece:" + std::string(token) + ":00"},
         1,
         token,
         "unreadable"},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        PieceStore store;
        for (std::size_t index = 0; index < test_case.sent; ++index) {
            const bool last = index + 1 == test_case.sent;
            ASSERT_TRUE(store.add(token, index, "text", !last || test_case.last_final, 4));
        }
        const auto call = open(store, test_case.skeleton, test_case.count, test_case.call_token);
        ASSERT_FALSE(call);
        EXPECT_NE(call.error().find(test_case.error), std::string::npos) << call.error();
        // The call's strings are gone, whatever went wrong; another call's are not.
        if (test_case.call_token == token) {
            EXPECT_EQ(store.held_bytes(), 0u);
        } else {
            EXPECT_TRUE(store.take(token, test_case.sent));
        }
    }
}

TEST(BridgePieces, RefusesPiecesOutOfOrderAndDropsTheirCall) {
    struct Case {
        const char* name;
        std::size_t index;
        bool first_final;
        std::string_view text;
    };
    const Case cases[] = {
        {"the next string before the open one ended", 1, false, "b"},
        {"the ended string once more", 0, true, "b"},
        {"a string skipped", 2, true, "b"},
        {"an empty piece", 0, false, ""},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        PieceStore store;
        ASSERT_TRUE(store.add(token, 0, "a", test_case.first_final, 2));
        const auto added = store.add(token, test_case.index, test_case.text, true, 1);
        ASSERT_FALSE(added);
        EXPECT_NE(added.error().find("out of order"), std::string::npos) << added.error();
        EXPECT_EQ(store.open_calls(), 0u);
        EXPECT_EQ(store.held_bytes(), 0u);
    }
    PieceStore store;
    EXPECT_FALSE(store.add(token, 1, "a", true, 1)) << "a call starts with its first string";
    EXPECT_FALSE(store.add("", 0, "a", true, 1));
    EXPECT_FALSE(store.add("NOT-HEX", 0, "a", true, 1));
}

TEST(BridgePieces, KeepsWithinItsCapsAndFreesAFailedCall) {
    PieceStore store({.max_bytes = 4096, .max_calls = 2});
    // Another call's strings stay while one goes past the cap.
    ASSERT_TRUE(store.add(other_token, 0, std::string(1000, 'o'), true, 1000));
    const auto held_by_other = store.held_bytes();
    ASSERT_TRUE(store.add(token, 0, std::string(2000, 'a'), false, 2000));
    const auto too_much = store.add(token, 0, std::string(2000, 'a'), true, 0);
    ASSERT_FALSE(too_much);
    EXPECT_NE(too_much.error().find("too large"), std::string::npos) << too_much.error();
    EXPECT_EQ(store.held_bytes(), held_by_other);
    EXPECT_LE(held_by_other, 4096u);

    // A length larger than the cap reserves no more than the cap allows.
    ASSERT_TRUE(store.add(token, 0, "a", false, 1u << 30));
    EXPECT_LE(store.held_bytes(), 4096u);
    ASSERT_FALSE(store.add("aaaa", 0, "a", true, 1)) << "a third open call";
    EXPECT_EQ(store.open_calls(), 2u);

    store.clear();
    EXPECT_EQ(store.held_bytes(), 0u);
    EXPECT_EQ(store.open_calls(), 0u);
    EXPECT_TRUE(store.add(token, 0, "a", true, 1)) << "the store takes calls again";
}

TEST(BridgePieces, AcceptsOnlyPiecesAndCallsThatCarryTheSecret) {
    PieceStore store;
    webshell::PieceMessage piece{secret, token, 0.0, "text", true, 4.0};
    ASSERT_TRUE(webshell::accept_piece(store, piece, secret));

    auto foreign = piece;
    foreign.secret = "guessed";
    const auto refused = webshell::accept_piece(store, foreign, secret);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("refused")) << refused.error();

    for (const auto& [name, index] :
         {std::pair{"fraction", 0.5}, {"negative", -1.0}, {"not a number", NAN}}) {
        auto malformed = piece;
        malformed.index = index;
        EXPECT_FALSE(webshell::accept_piece(store, malformed, secret)) << name;
    }

    // A foreign call naming the token neither gets the strings nor drops them.
    const auto stolen = open(store, {placeholder(0)}, 1, token, "guessed");
    ASSERT_FALSE(stolen);
    EXPECT_TRUE(stolen.error().starts_with("refused")) << stolen.error();
    const auto call = open(store, {placeholder(0)}, 1);
    ASSERT_TRUE(call) << call.error();
    EXPECT_EQ(std::get<json>(call->args), (json{"text"}));
}

} // namespace
