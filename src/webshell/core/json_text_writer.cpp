#include "webshell/core/json_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <optional>
#include <simdjson.h>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace webshell {

namespace {

using Json = nlohmann::json;

// The longest number the writer writes: "-1.7976931348623157e+308" and "-9223372036854775808" fit.
constexpr std::size_t longest_number = 25;

// Which bytes a scan stops at: those that the writer escapes, and, while a string is not yet known to be
// UTF-8, also the first byte of a multi-byte character (where the check of the rest begins).
enum class Stop { escaped, escaped_or_non_ascii };

template <Stop stop>
constexpr std::array<bool, 256> stop_table = [] {
    std::array<bool, 256> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        table[byte] = byte < 0x20 || byte == '"' || byte == '\\' ||
                      (stop == Stop::escaped_or_non_ascii && byte >= 0x80);
    }
    return table;
}();

// The first byte in [next, end) that the scan stops at, or end. A picture's base64 text has none, so this
// scan and the bulk copy that follows it decide the writer's speed.
template <Stop stop>
const char* find_stop(const char* next, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i last_control = _mm_set1_epi8(0x1F);
    const auto stop_mask = [&](const char* at) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        // A byte is at most 0x1F when the unsigned minimum of it and 0x1F is the byte itself.
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, last_control), bytes);
        const __m128i marks = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)), control);
        // The high bit of every byte from 0x80 up is already the mark that the mask takes.
        const __m128i all = stop == Stop::escaped_or_non_ascii ? _mm_or_si128(marks, bytes) : marks;
        return static_cast<unsigned>(_mm_movemask_epi8(all));
    };
    for (; end - next >= 32; next += 32) {
        const unsigned low = stop_mask(next);
        const unsigned high = stop_mask(next + 16);
        if ((low | high) != 0) {
            return next + std::countr_zero(low | (high << 16));
        }
    }
    for (; end - next >= 16; next += 16) {
        if (const unsigned mask = stop_mask(next); mask != 0) {
            return next + std::countr_zero(mask);
        }
    }
#endif
    while (next != end && !stop_table<stop>[static_cast<unsigned char>(*next)]) {
        ++next;
    }
    return next;
}

// The escapes of the library's writer: short ones where JSON has them, \u00xx in lower-case hex for the
// other control characters.
void append_escape(unsigned char byte, std::string& out) {
    switch (byte) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    default: {
        constexpr std::string_view hex_digits = "0123456789abcdef";
        const std::array<char, 6> escape{'\\', 'u', '0', '0', hex_digits[byte >> 4], hex_digits[byte & 0x0F]};
        out.append(escape.data(), escape.size());
    }
    }
}

std::size_t escape_size(unsigned char byte) {
    switch (byte) {
    case '"':
    case '\\':
    case '\b':
    case '\f':
    case '\n':
    case '\r':
    case '\t':
        return 2;
    default:
        return 6;
    }
}

// The size of a string written in quotes; none when it is not UTF-8. Its ASCII part is checked by the
// same scan that counts the escapes; from its first other byte on, the rest is checked at once.
std::optional<std::size_t> quoted_size(std::string_view text) {
    std::size_t size = text.size() + 2;
    const char* next = text.data();
    const char* const end = next + text.size();
    bool ascii_so_far = true;
    while (true) {
        const char* const stop = ascii_so_far ? find_stop<Stop::escaped_or_non_ascii>(next, end)
                                              : find_stop<Stop::escaped>(next, end);
        if (stop == end) {
            return size;
        }
        const auto byte = static_cast<unsigned char>(*stop);
        if (byte >= 0x80) {
            if (!simdjson::validate_utf8(stop, std::size_t(end - stop))) {
                return std::nullopt;
            }
            ascii_so_far = false;
            next = stop;
            continue;
        }
        size += escape_size(byte) - 1;
        next = stop + 1;
    }
}

// Writes a string, known to be UTF-8, in quotes.
void append_quoted(std::string_view text, std::string& out) {
    out += '"';
    const char* next = text.data();
    const char* const end = next + text.size();
    while (true) {
        const char* const escaped = find_stop<Stop::escaped>(next, end);
        out.append(next, escaped);
        if (escaped == end) {
            break;
        }
        append_escape(static_cast<unsigned char>(*escaped), out);
        next = escaped + 1;
    }
    out += '"';
}

template <class Number>
void append_integer(Number number, std::string& out) {
    std::array<char, longest_number> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), number);
    out.append(digits.data(), static_cast<std::size_t>(written.ptr - digits.data()));
}

void append_float(double number, std::string& out) {
    if (!std::isfinite(number)) {
        out += "null";
        return;
    }
    // The library's own shortest form (its dump() writes 1.0, 1e+100, 1e-05), which the standard
    // library's to_chars does not match.
    std::array<char, 64> digits{};
    char* const written = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), number);
    out.append(digits.data(), static_cast<std::size_t>(written - digits.data()));
}

// Goes through a value's tokens in writing order without recursion, so that a value nested as deeply as
// memory allows is written as well as a flat one. The visitor's scalar() and key() may refuse a token
// (returning false), which ends the walk.
struct OpenContainer {
    bool is_object;
    bool first = true;
    Json::object_t::const_iterator next_member{};
    Json::object_t::const_iterator end_member{};
    Json::array_t::const_iterator next_element{};
    Json::array_t::const_iterator end_element{};
};

template <class Visitor>
bool walk(const Json& root, Visitor& visitor, std::vector<OpenContainer>& open) {
    open.clear();
    const auto enter = [&](const Json& value) {
        if (value.is_object()) {
            const auto& members = value.get_ref<const Json::object_t&>();
            visitor.punctuation('{');
            open.push_back({.is_object = true, .next_member = members.begin(), .end_member = members.end()});
            return true;
        }
        if (value.is_array()) {
            const auto& elements = value.get_ref<const Json::array_t&>();
            visitor.punctuation('[');
            open.push_back(
                {.is_object = false, .next_element = elements.begin(), .end_element = elements.end()});
            return true;
        }
        return visitor.scalar(value);
    };

    if (!enter(root)) {
        return false;
    }
    while (!open.empty()) {
        auto& top = open.back();
        const bool done =
            top.is_object ? top.next_member == top.end_member : top.next_element == top.end_element;
        if (done) {
            visitor.punctuation(top.is_object ? '}' : ']');
            open.pop_back();
            continue;
        }
        if (!top.first) {
            visitor.punctuation(',');
        }
        top.first = false;
        const Json* value = nullptr;
        if (top.is_object) {
            if (!visitor.key(top.next_member->first)) {
                return false;
            }
            value = &top.next_member->second;
            ++top.next_member;
        } else {
            value = &*top.next_element;
            ++top.next_element;
        }
        if (!enter(*value)) {
            return false;
        }
    }
    return true;
}

// The size of the text, exact but for numbers (counted at their longest), so that the
// output is reserved once: a large text is never copied as it grows, nor held twice while it is. Refuses
// what the writer leaves to the library's: strings that are not UTF-8, binary and discarded values.
class TextSize {
public:
    void punctuation(char) { ++m_size; }
    bool key(const std::string& name) { return add_quoted(name, 1); }
    bool scalar(const Json& value) {
        switch (value.type()) {
        case Json::value_t::string:
            return add_quoted(value.get_ref<const std::string&>(), 0);
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            m_size += longest_number;
            return true;
        case Json::value_t::boolean:
            m_size += value.get<bool>() ? 4 : 5;
            return true;
        case Json::value_t::null:
            m_size += 4;
            return true;
        default:
            return false;
        }
    }
    std::size_t size() const { return m_size; }

private:
    bool add_quoted(std::string_view text, std::size_t after) {
        const auto size = quoted_size(text);
        if (!size) {
            return false;
        }
        m_size += *size + after;
        return true;
    }

    std::size_t m_size = 0;
};

class CompactWriter {
public:
    explicit CompactWriter(std::string& out) : m_out(out) {}

    void punctuation(char mark) { m_out += mark; }
    bool key(const std::string& name) {
        append_quoted(name, m_out);
        m_out += ':';
        return true;
    }
    bool scalar(const Json& value) {
        switch (value.type()) {
        case Json::value_t::string:
            append_quoted(value.get_ref<const std::string&>(), m_out);
            return true;
        case Json::value_t::number_integer:
            append_integer(value.get<Json::number_integer_t>(), m_out);
            return true;
        case Json::value_t::number_unsigned:
            append_integer(value.get<Json::number_unsigned_t>(), m_out);
            return true;
        case Json::value_t::number_float:
            append_float(value.get<Json::number_float_t>(), m_out);
            return true;
        case Json::value_t::boolean:
            m_out += value.get<bool>() ? "true" : "false";
            return true;
        case Json::value_t::null:
            m_out += "null";
            return true;
        default:
            return false;
        }
    }

private:
    std::string& m_out;
};

} // namespace

void append_compact_json(const nlohmann::json& value, std::string& out) {
    // Both walks share one stack, made at once with room for the nesting of an ordinary value.
    std::vector<OpenContainer> open;
    if (value.is_structured()) {
        open.reserve(8);
    }
    TextSize size;
    if (!walk(value, size, open)) {
        // The library's writer throws for a string that is not UTF-8, and writes the rare kinds this one
        // leaves to it; either way the text is its own, and nothing was written before.
        out += value.dump();
        return;
    }
    const std::size_t needed = out.size() + size.size();
    if (needed > out.capacity()) {
        // Grown at least twofold, so that many values appended to one text still cost linear time.
        out.reserve(std::max(needed, 2 * out.capacity()));
    }
    CompactWriter writer(out);
    walk(value, writer, open);
}

} // namespace webshell
