/*
 * Tests read_arguments, which takes a command name, the call's arguments and a list of argument
 * kinds. It returns a tuple with one value per kind, or an error text. A table runs each kind over
 * one member `v` in many JSON shapes, and read_one turns whatever a kind yields into JSON so that
 * every expectation fits one type. Further tests check that the first failing member ends the
 * reading and is named, that values come back in the order asked with other members ignored, and
 * that texts keep the buffers they had inside the arguments.
 */
#include "lib/commands/command_args.h"

#include <gtest/gtest.h>

namespace {

using kestmor::JsonArg;
using kestmor::NumberArg;
using kestmor::OptionalFlagArg;
using kestmor::OptionalTextArg;
using kestmor::OptionalTextListArg;
using kestmor::read_arguments;
using kestmor::TextArg;
using nlohmann::json;

// How each kind reads one member `v`: the value it gives as JSON (null for none), or an error.
struct Case {
    const char* name;
    webshell::InvokeArgs args;
    std::optional<json> text;
    std::optional<json> optional_text;
    std::optional<json> optional_list;
    std::optional<json> number;
    std::optional<json> optional_flag;
    std::optional<json> any;
};

template <class Arg>
std::optional<json> read_one(const webshell::InvokeArgs& args, Arg arg) {
    // read_arguments takes the arguments by non-const reference and may move texts out of them, as
    // the last test shows. Each read therefore works on a copy, and the next kind sees the case
    // unchanged.
    auto copy = args;
    auto read = read_arguments("cmd", copy, arg);
    if (!read) {
        return std::nullopt;
    }
    const auto& value = std::get<0>(*read);
    // JsonArg gives JSON as it is, optional kinds become their value or null, and the rest (text,
    // number) are wrapped as they are.
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, json>) {
        return value;
    } else if constexpr (requires { value.has_value(); }) {
        // For example, OptionalFlagArg gives json(false) on a false member and json(nullptr) on a
        // missing one.
        return value ? json(*value) : json(nullptr);
    } else {
        return json(value);
    }
}

TEST(CommandArgs, EachKindAcceptsItsJsonAndRefusesTheRest) {
    // `none` means the read succeeded without a value; `error`, an empty optional, means the read
    // failed.
    const auto none = json(nullptr);
    const std::optional<json> error;
    const std::vector<Case> cases = {
        {"missing", json::object(), error, none, none, error, none, error},
        {"null", json{{"v", nullptr}}, error, none, none, error, none, none},
        {"string", json{{"v", "x"}}, "x", "x", error, error, error, "x"},
        {"empty string", json{{"v", ""}}, "", "", error, error, error, ""},
        {"integer", json{{"v", 0}}, error, error, error, 0.0, error, 0},
        {"negative integer", json{{"v", -3}}, error, error, error, -3.0, error, -3},
        {"fraction", json{{"v", 2.5}}, error, error, error, 2.5, error, 2.5},
        {"string holding a number", json{{"v", "0"}}, "0", "0", error, error, error, "0"},
        {"true", json{{"v", true}}, error, error, error, error, true, true},
        {"false", json{{"v", false}}, error, error, error, error, false, false},
        {"list of strings", json{{"v", {"a", "b"}}}, error, error, json{"a", "b"}, error, error,
         json{"a", "b"}},
        {"empty list", json{{"v", json::array()}}, error, error, json::array(), error, error, json::array()},
        {"list with a number", json{{"v", {"a", 1}}}, error, error, error, error, error, json{"a", 1}},
        {"list with null", json{{"v", {nullptr}}}, error, error, error, error, error, json{nullptr}},
        {"object", json{{"v", {{"a", 1}}}}, error, error, error, error, error, json{{"a", 1}}},
        // Valid JSON that is not an object has no members: all of them count as missing.
        {"array instead of object", json{"v"}, error, none, none, error, none, error},
        {"string instead of object", json("v"), error, none, none, error, none, error},
        {"null instead of object", json(nullptr), error, none, none, error, none, error},
        // Raw bytes carry no JSON at all: every kind fails, optional or not.
        {"raw bytes", webshell::RawBytes{'{', '}'}, error, error, error, error, error, error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_one(c.args, TextArg{"v"}), c.text);
        EXPECT_EQ(read_one(c.args, OptionalTextArg{"v"}), c.optional_text);
        EXPECT_EQ(read_one(c.args, OptionalTextListArg{"v"}), c.optional_list);
        EXPECT_EQ(read_one(c.args, NumberArg{"v"}), c.number);
        EXPECT_EQ(read_one(c.args, OptionalFlagArg{"v"}), c.optional_flag);
        EXPECT_EQ(read_one(c.args, JsonArg{"v"}), c.any);
    }
}

TEST(CommandArgs, TheFirstBadArgumentEndsTheReadingAndNamesCommandAndMember) {
    webshell::InvokeArgs args = json{{"a", 1}, {"c", "late"}};
    // Members are read left to right. `b` is missing, so reading stops there; `a`, a number that
    // TextArg would also refuse, is never reached and must not be named.
    const auto read = read_arguments("some_command", args, TextArg{"b"}, TextArg{"a"}, TextArg{"c"});
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().find("some_command"), std::string::npos) << read.error();
    EXPECT_NE(read.error().find("`b`"), std::string::npos) << read.error();
    EXPECT_EQ(read.error().find("`a`"), std::string::npos) << read.error();

    webshell::InvokeArgs wrong_type = json{{"a", 1}};
    // A member that is present but of the wrong type is named in the error as well.
    const auto typed = read_arguments("some_command", wrong_type, TextArg{"a"});
    ASSERT_FALSE(typed);
    EXPECT_NE(typed.error().find("`a`"), std::string::npos) << typed.error();
}

TEST(CommandArgs, ReadsInOrderAndIgnoresMembersNobodyAsksFor) {
    webshell::InvokeArgs args = json{{"x0", 1}, {"y0", 2.25}, {"unused", {1, 2}}, {"folder", "/p"}};
    const auto read = read_arguments("cmd", args, NumberArg{"x0"}, NumberArg{"y0"}, TextArg{"folder"},
                                     OptionalFlagArg{"restart"});
    ASSERT_TRUE(read) << read.error();
    // The missing optional flag gives an empty optional, and the integer 1 comes back as the
    // double 1.0.
    EXPECT_EQ(*read, std::make_tuple(1.0, 2.25, std::string("/p"), std::optional<bool>()));
}

TEST(CommandArgs, TextsAreMovedOutOfTheCallNotCopied) {
    // A mebibyte of text is far beyond any small-string storage. If the result shares the original
    // buffer, the string was moved, not rebuilt.
    const std::string picture = "data:image/png;base64," + std::string(1 << 20, 'A');
    webshell::InvokeArgs args = json{{"images", {picture}}, {"text", picture}};
    // The buffer addresses inside the arguments are taken before reading, so they can be compared
    // with the buffers of the results.
    const char* list_buffer = std::get<json>(args)["images"][0].get_ref<const std::string&>().data();
    const char* text_buffer = std::get<json>(args)["text"].get_ref<const std::string&>().data();

    auto read = read_arguments("cmd", args, TextArg{"text"}, OptionalTextListArg{"images"});
    ASSERT_TRUE(read);
    EXPECT_EQ(std::get<0>(*read).data(), text_buffer);
    EXPECT_EQ((*std::get<1>(*read))[0].data(), list_buffer);
}

} // namespace
