#pragma once

// The reference that the host's JSON work is measured against: simdjson's DOM parser, then a small writer
// that walks the document and writes it compact, each object's members sorted by key with the last of
// equal keys winning, strings escaped as nlohmann's dump() escapes them. Its text is the canonical text of
// the message (what the fast reader and writer must also produce), so a benchmark can check that both
// wrote the same bytes. Header-only, for any benchmark that needs the same yardstick.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <simdjson.h>
#include <string>
#include <string_view>
#include <vector>

namespace json_reference {

inline void append_escaped(std::string_view text, std::string& out) {
    out += '"';
    std::size_t run_start = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        if (byte >= 0x20 && byte != '"' && byte != '\\') {
            continue;
        }
        out.append(text.data() + run_start, index - run_start);
        run_start = index + 1;
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            constexpr std::string_view hex_digits = "0123456789abcdef";
            out += "\\u00";
            out += hex_digits[byte >> 4];
            out += hex_digits[byte & 0x0F];
        }
        }
    }
    out.append(text.data() + run_start, text.size() - run_start);
    out += '"';
}

template <class Number>
void append_number(Number number, std::string& out) {
    std::array<char, 32> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), number);
    out.append(digits.data(), static_cast<std::size_t>(written.ptr - digits.data()));
}

inline void append_double(double number, std::string& out) {
    std::array<char, 64> digits{};
    const char* const end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), number);
    out.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

// Writes one element; the document's depth is bounded by the parser, so plain recursion is safe.
inline void append_sorted(simdjson::dom::element element, std::string& out) {
    switch (element.type()) {
    case simdjson::dom::element_type::OBJECT: {
        const simdjson::dom::object object = element.get_object().value_unsafe();
        std::vector<simdjson::dom::key_value_pair> members;
        for (const auto member : object) {
            members.push_back(member);
        }
        std::stable_sort(members.begin(), members.end(),
                         [](const auto& left, const auto& right) { return left.key < right.key; });
        out += '{';
        bool first = true;
        for (std::size_t index = 0; index < members.size(); ++index) {
            // Of equal keys, kept in the text's order by the stable sort, the last one is written.
            if (index + 1 < members.size() && members[index + 1].key == members[index].key) {
                continue;
            }
            if (!first) {
                out += ',';
            }
            first = false;
            append_escaped(members[index].key, out);
            out += ':';
            append_sorted(members[index].value, out);
        }
        out += '}';
        break;
    }
    case simdjson::dom::element_type::ARRAY: {
        const simdjson::dom::array array = element.get_array().value_unsafe();
        out += '[';
        bool first = true;
        for (const auto value : array) {
            if (!first) {
                out += ',';
            }
            first = false;
            append_sorted(value, out);
        }
        out += ']';
        break;
    }
    case simdjson::dom::element_type::STRING:
        append_escaped(element.get_string().value_unsafe(), out);
        break;
    case simdjson::dom::element_type::INT64:
        append_number(element.get_int64().value_unsafe(), out);
        break;
    case simdjson::dom::element_type::UINT64:
        append_number(element.get_uint64().value_unsafe(), out);
        break;
    case simdjson::dom::element_type::DOUBLE:
        append_double(element.get_double().value_unsafe(), out);
        break;
    case simdjson::dom::element_type::BOOL:
        out += element.get_bool().value_unsafe() ? "true" : "false";
        break;
    case simdjson::dom::element_type::NULL_VALUE:
        out += "null";
        break;
    }
}

// The canonical compact text of a JSON text, with the caller's parser (kept between calls or made for
// one); none when simdjson refuses the text.
inline std::optional<std::string> canonical_text(simdjson::dom::parser& parser, std::string_view text) {
    simdjson::dom::element root;
    if (parser.parse(text.data(), text.size()).get(root)) {
        return std::nullopt;
    }
    std::string out;
    append_sorted(root, out);
    return out;
}

} // namespace json_reference
