#include "webshell/core/json_text.h"

#include <simdjson.h>
#include <variant>
#include <vector>

namespace webshell {

static_assert(json_read_padding >= simdjson::SIMDJSON_PADDING);

namespace {

using Json = nlohmann::json;

std::string refusal(std::string_view why) {
    return "not a JSON text (" + std::string(why) + ")";
}

std::string refusal_for(simdjson::error_code error) {
    switch (error) {
    case simdjson::EMPTY:
        return refusal("empty");
    case simdjson::DEPTH_ERROR:
        return refusal("nested more than " + std::to_string(json_max_depth) + " levels deep");
    case simdjson::UTF8_ERROR:
        return refusal("not UTF-8");
    case simdjson::STRING_ERROR:
    case simdjson::UNESCAPED_CHARS:
    case simdjson::UNCLOSED_STRING:
        return refusal("a malformed string");
    case simdjson::CAPACITY:
        return refusal("too large");
    case simdjson::MEMALLOC:
        return refusal("out of memory");
    default:
        return refusal("malformed");
    }
}

// Follows the nesting of a text that the library's own reader reads, giving up at the first value deeper
// than the fast reader allows: the library's reader has no limit of its own.
class DepthCheck final : public nlohmann::json_sax<Json> {
public:
    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool string(string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }
    bool start_object(std::size_t) override { return enter(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    bool too_deep() const { return m_too_deep; }

private:
    // A value's level is one more than the number of containers around it.
    bool scalar() {
        m_too_deep = m_containers + 1 > json_max_depth;
        return !m_too_deep;
    }
    bool enter() {
        if (!scalar()) {
            return false;
        }
        ++m_containers;
        return true;
    }
    bool leave() {
        --m_containers;
        return true;
    }

    std::size_t m_containers = 0;
    bool m_too_deep = false;
};

// The fast reader refuses integers beyond 64 bits, which the library's reader takes as floating-point
// numbers (a page's JSON.stringify writes 1e21 as 21 digits); such texts, and texts with a malformed
// number, are read again by the library's reader, under the same depth limit.
std::expected<Json, std::string> read_with_wide_numbers(std::string_view text) {
    // The library's reader stops at a NUL byte as if the text ended there; no JSON text holds one.
    if (text.find('\0') != std::string_view::npos) {
        return std::unexpected(refusal("a NUL byte"));
    }
    DepthCheck depth;
    if (!Json::sax_parse(text, &depth)) {
        return std::unexpected(depth.too_deep() ? refusal_for(simdjson::DEPTH_ERROR) : refusal("malformed"));
    }
    auto value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) {
        return std::unexpected(refusal("malformed"));
    }
    return value;
}

// Copies a parsed document into a value, depth first without recursion (the document's depth is already
// bounded, but the reader may run on a thread with a small stack). Arrays are reserved at their size and
// objects filled in the keys' order, so that no member moves once written and a later duplicate
// overwrites the earlier one in place.
class ValueBuilder {
public:
    Json build(simdjson::dom::element root) {
        m_open.reserve(8);
        Json value;
        place(root, value);
        while (!m_open.empty()) {
            if (auto* array = std::get_if<OpenArray>(&m_open.back())) {
                if (array->next == array->end) {
                    m_open.pop_back();
                    continue;
                }
                const simdjson::dom::element element = *array->next;
                ++array->next;
                auto& elements = array->target->get_ref<Json::array_t&>();
                place(element, elements.emplace_back());
            } else {
                auto& object = std::get<OpenObject>(m_open.back());
                if (object.next == object.end) {
                    m_open.pop_back();
                    continue;
                }
                const std::string_view key = object.next.key();
                const simdjson::dom::element element = object.next.value();
                ++object.next;
                auto& members = object.target->get_ref<Json::object_t&>();
                auto slot = members.lower_bound(key);
                if (slot == members.end() || slot->first != key) {
                    slot = members.emplace_hint(slot, std::string(key), nullptr);
                }
                place(element, slot->second);
            }
        }
        return value;
    }

private:
    struct OpenArray {
        Json* target;
        simdjson::dom::array::iterator next;
        simdjson::dom::array::iterator end;
    };
    struct OpenObject {
        Json* target;
        simdjson::dom::object::iterator next;
        simdjson::dom::object::iterator end;
    };

    // Writes a scalar into `slot`, or makes it an empty container whose members come next.
    void place(simdjson::dom::element element, Json& slot) {
        switch (element.type()) {
        case simdjson::dom::element_type::ARRAY: {
            const simdjson::dom::array array = element.get_array().value_unsafe();
            slot = Json::array();
            slot.get_ref<Json::array_t&>().reserve(array.size());
            m_open.emplace_back(OpenArray{&slot, array.begin(), array.end()});
            break;
        }
        case simdjson::dom::element_type::OBJECT: {
            const simdjson::dom::object object = element.get_object().value_unsafe();
            slot = Json::object();
            m_open.emplace_back(OpenObject{&slot, object.begin(), object.end()});
            break;
        }
        case simdjson::dom::element_type::STRING:
            slot = std::string(element.get_string().value_unsafe());
            break;
        case simdjson::dom::element_type::INT64: {
            // As the library's reader does: a non-negative integer is unsigned.
            const std::int64_t number = element.get_int64().value_unsafe();
            if (number >= 0) {
                slot = static_cast<std::uint64_t>(number);
            } else {
                slot = number;
            }
            break;
        }
        case simdjson::dom::element_type::UINT64:
            slot = element.get_uint64().value_unsafe();
            break;
        case simdjson::dom::element_type::DOUBLE:
            slot = element.get_double().value_unsafe();
            break;
        case simdjson::dom::element_type::BOOL:
            slot = element.get_bool().value_unsafe();
            break;
        case simdjson::dom::element_type::NULL_VALUE:
            slot = nullptr;
            break;
        }
    }

    std::vector<std::variant<OpenArray, OpenObject>> m_open;
};

} // namespace

namespace json_text_detail {

std::expected<Json, std::string> parse_json(std::string_view text, std::size_t readable_past_end) {
    // The library's reader skips a byte order mark at the start; so does this one.
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    if (text.starts_with(byte_order_mark)) {
        text.remove_prefix(byte_order_mark.size());
    }

    simdjson::dom::parser parser;
    if (const auto error = parser.allocate(std::max(text.size(), simdjson::dom::MINIMAL_DOCUMENT_CAPACITY),
                                           json_max_depth)) {
        return std::unexpected(refusal_for(error));
    }
    simdjson::dom::element root;
    simdjson::error_code error = simdjson::SUCCESS;
    if (readable_past_end >= simdjson::SIMDJSON_PADDING) {
        error = parser.parse(text.data(), text.size(), false).get(root);
    } else {
        // The document keeps its own copy of every string, so the padded copy of the text goes before the
        // value is built: at most two copies of the text live at once.
        const simdjson::padded_string padded(text.data(), text.size());
        error = padded.data() == nullptr ? simdjson::MEMALLOC
                                         : parser.parse(padded.data(), padded.size(), false).get(root);
    }
    if (error == simdjson::NUMBER_ERROR) {
        return read_with_wide_numbers(text);
    }
    if (error) {
        return std::unexpected(refusal_for(error));
    }
    return ValueBuilder().build(root);
}

} // namespace json_text_detail

std::expected<nlohmann::json, std::string> parse_json(std::string_view text) {
    return json_text_detail::parse_json(text, 0);
}

} // namespace webshell
