/*
 * Converts between JSON text and values with the library's own reader and dump().
 */
#include "webshell/core/json_text.h"

namespace webshell {

std::expected<nlohmann::json, std::string> parse_json(std::string_view text) {
    // With exceptions off, a parse failure yields a discarded value rather than throwing.
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) {
        return std::unexpected("not a JSON text");
    }
    return value;
}

void append_compact_json(const nlohmann::json& value, std::string& out) {
    out += value.dump();
}

} // namespace webshell
