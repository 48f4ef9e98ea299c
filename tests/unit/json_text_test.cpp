#include "webshell/core/json_text.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace {

using Json = nlohmann::json;
using webshell::append_compact_json;
using webshell::parse_json;

// Equal values with equal kinds all the way down: the library's == takes 1 (signed) and 1u as equal.
// The one difference allowed: the library reads "-0" as a signed 0, ours as an unsigned one.
bool same_value_and_kinds(const Json& ours, const Json& library) {
    if (ours.is_number_unsigned() && library.is_number_integer() && !library.is_number_unsigned()) {
        return ours.get<std::uint64_t>() == 0 && library.get<std::int64_t>() == 0;
    }
    if (ours.type() != library.type()) {
        return false;
    }
    if (ours.is_array()) {
        if (ours.size() != library.size()) {
            return false;
        }
        for (std::size_t index = 0; index < ours.size(); ++index) {
            if (!same_value_and_kinds(ours[index], library[index])) {
                return false;
            }
        }
        return true;
    }
    if (ours.is_object()) {
        if (ours.size() != library.size()) {
            return false;
        }
        for (auto member = ours.begin(), other = library.begin(); member != ours.end(); ++member, ++other) {
            if (member.key() != other.key() || !same_value_and_kinds(*member, *other)) {
                return false;
            }
        }
        return true;
    }
    if (ours.is_number_float()) {
        // Bit for bit, so that -0.0 and 0.0 differ.
        const double a = ours.get<double>();
        const double b = library.get<double>();
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
    return ours == library;
}

std::string compact(const Json& value) {
    std::string out;
    append_compact_json(value, out);
    return out;
}

// The text in a string with room for the reader's padding, so that it is read in place.
std::string with_padding(std::string_view text) {
    std::string padded;
    padded.reserve(text.size() + webshell::json_read_padding);
    padded.assign(text);
    return padded;
}

// Expects both readers of ours, on a copy and in place, to accept and refuse what the library's reader
// does, with the same value and kinds of numbers.
void expect_read_as_the_library_reads(std::string_view text) {
    const auto expected = Json::parse(text, nullptr, false);
    const auto copied = parse_json(text);
    const std::string padded = with_padding(text);
    const auto in_place = parse_json(padded);
    for (const auto* read : {&copied, &in_place}) {
        if (expected.is_discarded()) {
            EXPECT_FALSE(*read) << "accepted: " << text;
            if (!*read) {
                EXPECT_TRUE(read->error().starts_with("not a JSON text")) << read->error();
            }
        } else {
            ASSERT_TRUE(*read) << "refused: " << text << ": " << read->error();
            EXPECT_TRUE(same_value_and_kinds(**read, expected))
                << text << " read as " << (*read)->dump() << ", the library's " << expected.dump();
        }
    }
}

TEST(JsonText, ReadsAndRefusesWhatTheLibraryDoes) {
    const std::string texts[] = {
        // Values and white space.
        "{}",
        "[]",
        "null",
        "true",
        "false",
        "0",
        R"("")",
        " \t\r\n[ 1 , {\"a\" : [ ] } ]\n ",
        R"({"b":[true,false,null],"a":{"c":{}}})",
        R"([[[]],[{}],{"x":[{"y":null}]}])",
        // Strings: every escape, raw UTF-8 up to the last scalar value, DEL, an escaped NUL.
        R"("\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac\ud83d\ude00\uDBFF\uDFFF")",
        "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"",
        "\"\xF4\x8F\xBF\xBF\"",
        "\"a\x7F\"",
        R"("\u0000")",
        R"({"\u0000":"\u001f"})",
        // Malformed strings: lone and reversed surrogates, short and unknown escapes, raw control
        // characters, no end.
        R"("\ud800")",
        R"("\udc00")",
        R"("\ud800\u0041")",
        R"("\ud800x")",
        R"("\ud800\ud800")",
        R"("\udc00\ud800")",
        R"("\u12")",
        R"("\u12g4")",
        R"("\x41")",
        R"("\a")",
        "\"\x01\"",
        "\"\x1F\"",
        "\"a\tb\"",
        "\"a\nb\"",
        R"("abc)",
        R"(["abc])",
        R"("\")",
        // Not UTF-8, in and out of strings: continuation bytes alone, overlong forms, surrogates, beyond
        // U+10FFFF, bytes that never occur, a cut sequence.
        "\"\x80\"",
        "\"\xC0\xAF\"",
        "\"\xC1\xBF\"",
        "\"\xE0\x80\xAF\"",
        "\"\xED\xA0\x80\"",
        "\"\xF0\x80\x80\xAF\"",
        "\"\xF4\x90\x80\x80\"",
        "\"\xF5\x80\x80\x80\"",
        "\"\xFF\"",
        "\"\xE2\x82\"",
        "[\xC3\xA9]",
        "\xC3\xA9",
        // Numbers of every kind and edge.
        "0",
        "-0",
        "1",
        "-1",
        "9223372036854775807",
        "9223372036854775808",
        "18446744073709551615",
        "-9223372036854775808",
        "1.0",
        "-0.0",
        "1e2",
        "1E+2",
        "1e-2",
        "0.1",
        "1.7976931348623157e308",
        "4.9e-324",
        "2.2250738585072011e-308",
        "3.14159265358979323846264338327950288419716939937510",
        "1e-400",
        "-1e-400",
        "0e999999999999999999999",
        "100000000000000000000000000000000000000000e-20",
        // Integers beyond 64 bits, read as floating-point numbers, alone and inside values.
        "18446744073709551616",
        "-9223372036854775809",
        "123456789012345678901234567890",
        "-123456789012345678901234567890",
        "123456789012345680000",
        R"([18446744073709551616,{"a":-9223372036854775809,"a":1}])",
        // Malformed numbers, and ones too large for any double.
        "1e309",
        "-1e400",
        "1" + std::string(400, '0'),
        "01",
        "-01",
        "00",
        "1.",
        ".5",
        "+1",
        "-",
        "1e",
        "1e+",
        "0.1e",
        "0x10",
        "NaN",
        "Infinity",
        "-Infinity",
        "1_000",
        "1.5.2",
        "--1",
        "[1e400]",
        R"([18446744073709551616,01])",
        // Structure.
        "[1,]",
        R"({"a":1,})",
        "[1 2]",
        R"({"a" 1})",
        "{1:2}",
        R"({"a":})",
        R"({"a"})",
        "[",
        "]",
        "{",
        "}",
        "\"",
        "[1]]",
        "[1,,2]",
        ",",
        ":",
        "[,1]",
        R"({,"a":1})",
        "tru",
        "nul",
        "True",
        "NULL",
        "[true false]",
        // Nothing, or something after the value.
        "",
        " ",
        "\n\t",
        "[1] [2]",
        "1 2",
        "{} x",
        "[1]garbage",
        "nullx",
        "truefalse",
        "1a",
        R"("a"b)",
        "[1],",
        "// comment\n1",
        "/* comment */ 1",
        "1 // comment",
        // A byte order mark, which the library's reader skips once.
        "\xEF\xBB\xBF[1]",
        "\xEF\xBB\xBF",
        "\xEF\xBB\xBF\xEF\xBB\xBF[1]",
        " \xEF\xBB\xBF[1]",
        "\xEF\xBB[1]",
        // Duplicate keys: the last one wins, whatever kinds the values are.
        R"({"a":1,"a":2})",
        R"({"b":1,"a":2,"b":3})",
        R"({"a":{"x":1},"a":2})",
        R"({"a":1,"a":{"x":[1,2]}})",
        R"({"a":[1],"b":0,"a":[]})",
        R"([{"k":1,"k":{"k":2,"k":3}}])",
        // Keys are ordered by their bytes.
        R"({"b":1,"B":2,"a":3,"\u00e9":4,"":5,"aa":6})",
    };
    for (const auto& text : texts) {
        expect_read_as_the_library_reads(text);
    }
}

TEST(JsonText, RefusesANulByteAfterTheValueWhereTheLibraryStops) {
    using namespace std::string_literals;
    for (const std::string& text : {"[1]\0x"s, "{}\0"s, "1\0 2"s, "[18446744073709551616]\0x"s}) {
        ASSERT_FALSE(Json::parse(text, nullptr, false).is_discarded());
        EXPECT_FALSE(parse_json(text)) << text;
    }
    EXPECT_FALSE(parse_json("\0"s));
    EXPECT_FALSE(parse_json("\"a\0\""s));
}

// As deep as the reader goes, one level more, and far more: refused with a reason, never a crash. The
// innermost value counts as a level of its own, whether it is a container or not.
TEST(JsonText, RefusesNestingDeeperThanTheLimit) {
    const auto nested = [](std::size_t containers, std::string_view open, std::string_view inside,
                           std::string_view close) {
        std::string text;
        for (std::size_t level = 0; level < containers; ++level) {
            text += open;
        }
        text += inside;
        for (std::size_t level = 0; level < containers; ++level) {
            text += close;
        }
        return text;
    };
    const std::size_t limit = webshell::json_max_depth;
    // The last one takes the library's reader, the fast one refusing integers beyond 64 bits.
    for (const std::string_view inside : {"[]", "{}", "1", R"("text")", "18446744073709551616"}) {
        const std::string deepest_array = nested(limit - 1, "[", inside, "]");
        const auto deepest = parse_json(deepest_array);
        ASSERT_TRUE(deepest) << inside << ": " << deepest.error();
        EXPECT_EQ(compact(*deepest), Json::parse(deepest_array).dump());
        EXPECT_TRUE(parse_json(nested(limit - 1, R"({"a":)", inside, "}")));

        for (const std::size_t containers : {limit, std::size_t(1'000'000)}) {
            const auto too_deep = parse_json(nested(containers, "[", inside, "]"));
            ASSERT_FALSE(too_deep) << inside << " in " << containers;
            EXPECT_EQ(too_deep.error(), "not a JSON text (nested more than 1024 levels deep)");
            EXPECT_FALSE(parse_json(nested(containers, R"({"a":)", inside, "}")));
            EXPECT_FALSE(parse_json(nested(containers / 2, R"({"a":[)", inside, "]}")));
        }
    }
    // Too deep, and broken later on: the first fault found is enough.
    EXPECT_FALSE(parse_json(nested(limit, "[", "1", "]") + "x"));
}

TEST(JsonText, GivesAShortReason) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "not a JSON text (empty)"},
        {"\"\xFF\"", "not a JSON text (not UTF-8)"},
        {R"("\ud800")", "not a JSON text (a malformed string)"},
        {"[01]", "not a JSON text (malformed)"},
        {"[18446744073709551616", "not a JSON text (malformed)"},
        {"[1,]", "not a JSON text (malformed)"},
    };
    for (const auto& [text, reason] : cases) {
        const auto read = parse_json(text);
        ASSERT_FALSE(read) << text;
        EXPECT_EQ(read.error(), reason) << text;
    }
}

// A message like the Computer window's, with pictures, several megabytes long: read as the library reads
// it, whether in place or copied, and written back to the same bytes (its keys are already in order).
TEST(JsonText, ReadsAndWritesALargeMessage) {
    std::mt19937 random(7);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string message = R"({"images":[)";
    for (int picture = 0; picture < 4; ++picture) {
        message += picture == 0 ? "\"" : ",\"";
        message += "data:image/png;base64,";
        for (int character = 0; character < 1'500'000; ++character) {
            message += alphabet[random() % alphabet.size()];
        }
        message += "==\"";
    }
    message += R"(],"text":"Look at \"these\"\nplease )"
               "\xC3\xA9"
               R"(\u0001","type":"prompt"})";

    const auto expected = Json::parse(message);
    const auto copied = parse_json(message);
    const auto in_place = parse_json(with_padding(message));
    ASSERT_TRUE(copied);
    ASSERT_TRUE(in_place);
    EXPECT_TRUE(*copied == expected);
    EXPECT_TRUE(*in_place == expected);

    std::string written = "prefix ";
    append_compact_json(*copied, written);
    EXPECT_EQ(written.substr(0, 7), "prefix ");
    EXPECT_TRUE(written.substr(7) == expected.dump());
    EXPECT_TRUE(written.substr(7) == message);
}

TEST(JsonText, ReadsALongArrayOfSmallEvents) {
    std::string events = "[";
    for (int event = 0; event < 20'000; ++event) {
        events += event == 0 ? "" : ",";
        events += R"({"type":"delta","seq":)" + std::to_string(event) + R"(,"text":"a\tb","done":false})";
    }
    events += "]";
    const auto expected = Json::parse(events);
    const auto read = parse_json(events);
    ASSERT_TRUE(read);
    EXPECT_TRUE(same_value_and_kinds(*read, expected));
    EXPECT_EQ(compact(*read), expected.dump());
}

TEST(JsonText, WritesWhatTheLibraryWrites) {
    std::string every_ascii_byte;
    for (int byte = 0; byte < 0x80; ++byte) {
        every_ascii_byte += char(byte);
    }
    const double infinity = std::numeric_limits<double>::infinity();
    const Json values[] = {
        nullptr,
        true,
        false,
        Json::object(),
        Json::array(),
        "",
        every_ascii_byte,
        "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",
        std::string(40, '"'),
        std::string(33, '\\'),
        // Escapes around the scanner's 16- and 32-byte steps.
        std::string(15, 'a') + "\n",
        std::string(16, 'a') + "\"",
        std::string(31, 'a') + "\x1f",
        std::string(32, 'a') + "\\" + std::string(40, 'b'),
        std::string(47, 'a') + "\x7f\xC3\xA9",
        std::int64_t(0),
        std::int64_t(-1),
        std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::int64_t>::max(),
        std::uint64_t(0),
        std::numeric_limits<std::uint64_t>::max(),
        0.0,
        -0.0,
        1.0,
        -1.5,
        0.1,
        1e100,
        1e-5,
        1e-4,
        1.5e300,
        5e-324,
        2.2250738585072014e-308,
        std::numeric_limits<double>::max(),
        std::numeric_limits<double>::lowest(),
        123456789.0,
        1e15,
        1e16,
        1e17,
        1e21,
        0.30000000000000004,
        std::nan(""),
        infinity,
        -infinity,
        Json::binary({1, 2, 255}),
        Json::binary({}, 7),
        Json::binary({0}, 0),
        Json{{"b", 1}, {"a", {1, 2.5, "x", nullptr}}, {"\n\"", Json::object()}, {"", Json::array()}},
        Json::array({Json::array({Json::array()}), Json::object({{"k", Json::binary({9})}})}),
        Json::array({1, "\x01"}),
        Json(Json::value_t::discarded),
    };
    for (const auto& value : values) {
        EXPECT_EQ(compact(value), value.dump()) << value.dump();
    }
}

TEST(JsonText, ThrowsAsTheLibraryDoesOnAStringThatIsNotUtf8AndLeavesTheOutputAlone) {
    const Json values[] = {
        "\xFF",
        "a\xC3",
        "\xED\xA0\x80",
        "\xC0\xAF",
        std::string(100, 'a') + "\x80",
        "\xC3\xA9" + std::string(40, '"') + "\xFF",
        Json{{"ok", 1}, {"bad\xFE", 2}},
        Json::array({"ok", Json::array({"\xF5\x80\x80\x80"})}),
    };
    for (const auto& value : values) {
        EXPECT_THROW(value.dump(), Json::type_error);
        std::string out = "kept";
        try {
            append_compact_json(value, out);
            ADD_FAILURE() << "no exception";
        } catch (const Json::type_error& error) {
            EXPECT_EQ(error.id, 316);
        }
        EXPECT_EQ(out, "kept");
    }
}

TEST(JsonText, WritesAValueNestedFarDeeperThanTheLibrariesWalk) {
    constexpr int depth = 200'000;
    Json value = Json::array();
    Json* innermost = &value;
    for (int level = 1; level < depth; ++level) {
        innermost = &innermost->emplace_back(Json::array());
    }
    innermost->push_back(Json{{"a", 1}});
    EXPECT_EQ(compact(value), std::string(depth, '[') + R"({"a":1})" + std::string(depth, ']'));
}

// Random values and texts from a fixed seed: strings from an alphabet heavy in escapes and multi-byte
// characters (and now and then a byte that breaks UTF-8), numbers from random bits.
class RandomJson {
public:
    explicit RandomJson(std::uint32_t seed) : m_random(seed) {}

    Json value(int depth) {
        switch (pick(depth > 0 ? 8 : 6)) {
        case 0:
            return nullptr;
        case 1:
            return pick(2) == 0;
        case 2:
            return string();
        case 3:
            return integer();
        case 4: {
            const std::uint64_t bits = m_random();
            double number = 0;
            std::memcpy(&number, &bits, sizeof number);
            return pick(3) == 0 ? double(std::int64_t(bits) % 100000) / 100 : number;
        }
        case 5:
            return pick(2) == 0 ? Json(std::int64_t(bits64())) : Json(bits64());
        case 6: {
            Json array = Json::array();
            for (int count = pick(5); count > 0; --count) {
                array.push_back(value(depth - 1));
            }
            return array;
        }
        default: {
            Json object = Json::object();
            for (int count = pick(5); count > 0; --count) {
                object[string()] = value(depth - 1);
            }
            return object;
        }
        }
    }

    std::string string() {
        static constexpr std::string_view pieces[] = {
            "a",
            "Z",
            "0",
            " ",
            "\"",
            "\\",
            "/",
            "\n",
            "\t",
            "\b",
            "\f",
            "\r",
            "\x01",
            "\x1f",
            "\x7f",
            "\xC3\xA9",
            "\xE2\x82\xAC",
            "\xF0\x9F\x98\x80",
            "data:image/png;base64,",
            "iVBORw0KGgo=",
        };
        std::string text;
        for (int count = pick(12); count > 0; --count) {
            text += pieces[pick(std::size(pieces))];
        }
        if (m_break_utf8 && pick(40) == 0) {
            text.insert(pick(int(text.size()) + 1), 1, char(0x80 + pick(0x80)));
        }
        return text;
    }

    // A text changed in one place: a byte replaced, inserted or removed (never a NUL).
    std::string mutated(std::string text) {
        static constexpr std::string_view bytes = "{}[]\",:0123456789.eE+-tfnul \\\x80\xC3\xFF";
        const auto at = std::size_t(pick(int(text.size()) + 1));
        const char byte = bytes[pick(bytes.size())];
        switch (pick(3)) {
        case 0:
            if (at < text.size()) {
                text[at] = byte;
            }
            break;
        case 1:
            text.insert(at, 1, byte);
            break;
        default:
            if (at < text.size()) {
                text.erase(at, 1);
            }
        }
        return text;
    }

    void break_utf8_now_and_then(bool enabled) { m_break_utf8 = enabled; }

private:
    int pick(std::size_t count) { return int(m_random() % count); }
    std::uint64_t bits64() { return (std::uint64_t(m_random()) << 32) | m_random(); }
    Json integer() {
        static constexpr std::int64_t edges[] = {0, 1, -1, std::numeric_limits<std::int64_t>::min(),
                                                 std::numeric_limits<std::int64_t>::max()};
        return pick(4) == 0 ? Json(edges[pick(std::size(edges))])
                            : Json(std::int64_t(m_random() % 2001) - 1000);
    }

    std::mt19937 m_random;
    bool m_break_utf8 = false;
};

TEST(JsonText, WritesRandomValuesAsTheLibraryDoes) {
    RandomJson random(20240610);
    random.break_utf8_now_and_then(true);
    int thrown = 0;
    for (int round = 0; round < 4000; ++round) {
        const Json value = random.value(4);
        std::string expected;
        try {
            expected = value.dump();
        } catch (const Json::type_error&) {
            ++thrown;
            EXPECT_THROW(compact(value), Json::type_error);
            continue;
        }
        ASSERT_EQ(compact(value), expected);
    }
    // Both ways were taken.
    EXPECT_GT(thrown, 20);
    EXPECT_LT(thrown, 2000);
}

TEST(JsonText, ReadsRandomTextsAndTheirMutationsAsTheLibraryDoes) {
    RandomJson random(977);
    for (int round = 0; round < 3000; ++round) {
        const std::string text = random.value(4).dump();
        expect_read_as_the_library_reads(text);
        const auto read = parse_json(text);
        ASSERT_TRUE(read);
        EXPECT_EQ(compact(*read), text);
        expect_read_as_the_library_reads(random.mutated(text));
    }
}

} // namespace
