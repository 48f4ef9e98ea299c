// The fast JSON reader and writer against the library's own: the same texts accepted, the same values read
// (numbers of the same kinds), and the same bytes written for any value.
#include "fuzz_check.h"
#include "webshell/core/json_text.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using Json = nlohmann::json;

// The deepest level in `value` (the value itself at level 1), counted no further than just past the limit.
std::size_t depth_of(const Json& value, std::size_t level = 1) {
    if (level > webshell::json_max_depth || !value.is_structured()) {
        return level;
    }
    std::size_t deepest = level;
    for (const auto& element : value) {
        deepest = std::max(deepest, depth_of(element, level + 1));
        if (deepest > webshell::json_max_depth) {
            break;
        }
    }
    return deepest;
}

// Equal values of equal kinds. The one allowed difference: the fast reader reads "-0" as an unsigned 0.
bool same_value(const Json& ours, const Json& reference) {
    if (ours.type() != reference.type()) {
        return ours.is_number_unsigned() && reference.is_number_integer() && ours == 0 && reference == 0;
    }
    switch (ours.type()) {
    case Json::value_t::object: {
        if (ours.size() != reference.size()) {
            return false;
        }
        for (auto left = ours.begin(), right = reference.begin(); left != ours.end(); ++left, ++right) {
            if (left.key() != right.key() || !same_value(left.value(), right.value())) {
                return false;
            }
        }
        return true;
    }
    case Json::value_t::array: {
        if (ours.size() != reference.size()) {
            return false;
        }
        for (std::size_t index = 0; index < ours.size(); ++index) {
            if (!same_value(ours[index], reference[index])) {
                return false;
            }
        }
        return true;
    }
    case Json::value_t::number_float: {
        const double left = ours.get<double>();
        const double right = reference.get<double>();
        return left == right && std::signbit(left) == std::signbit(right);
    }
    default:
        return ours == reference;
    }
}

// The writer gives dump()'s bytes after whatever `out` held, or throws where dump() throws and leaves `out`.
void check_writer(const Json& value) {
    std::string expected;
    bool reference_threw = false;
    try {
        expected = value.dump();
    } catch (const Json::type_error& error) {
        FUZZ_CHECK(error.id == 316);
        reference_threw = true;
    }
    std::string out = "prefix";
    try {
        webshell::append_compact_json(value, out);
        FUZZ_CHECK(!reference_threw);
        FUZZ_CHECK(out == "prefix" + expected);
    } catch (const Json::type_error& error) {
        FUZZ_CHECK(reference_threw && error.id == 316);
        FUZZ_CHECK(out == "prefix");
    }
}

void check_reader(std::string_view text) {
    const auto ours = webshell::parse_json(text);
    // The same text read in place from a string with spare room past its end.
    std::string padded;
    padded.reserve(text.size() + webshell::json_read_padding);
    padded.assign(text);
    const auto ours_in_place = webshell::parse_json(padded);
    FUZZ_CHECK(ours.has_value() == ours_in_place.has_value());

    const auto reference = Json::parse(text, nullptr, false);
    if (text.find('\0') != std::string_view::npos) {
        // No JSON text holds a NUL byte; the library's reader stops at one as if the text had ended.
        FUZZ_CHECK(!ours);
        return;
    }
    if (reference.is_discarded()) {
        FUZZ_CHECK(!ours);
        return;
    }
    if (!ours) {
        FUZZ_CHECK(depth_of(reference) > webshell::json_max_depth);
        return;
    }
    FUZZ_CHECK(depth_of(reference) <= webshell::json_max_depth);
    FUZZ_CHECK(same_value(*ours, reference));
    FUZZ_CHECK(same_value(*ours_in_place, reference));
    check_writer(*ours);
    check_writer(reference);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_reader(text);
    // Any bytes as a string and as a key (not always UTF-8), and as the numbers they spell.
    check_writer(Json(std::string(text)));
    check_writer(Json{{std::string(text), nullptr}});
    if (size >= sizeof(double)) {
        double number = 0;
        std::int64_t signed_number = 0;
        std::uint64_t unsigned_number = 0;
        std::memcpy(&number, data, sizeof number);
        std::memcpy(&signed_number, data, sizeof signed_number);
        std::memcpy(&unsigned_number, data, sizeof unsigned_number);
        check_writer(Json::array({number, signed_number, unsigned_number}));
    }
    return 0;
}
