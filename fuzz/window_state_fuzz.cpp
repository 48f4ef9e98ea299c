// The window-state file: each window's record holds just what the text says where it says a fitting value
// (an integer in range for the numbers, a boolean for the flags), the default elsewhere; and the states
// written back read as the same states.
#include "fuzz_check.h"
#include "webshell/core/json_text.h"
#include "webshell/core/services/window_state.h"

#include <climits>
#include <cstdint>
#include <string_view>

namespace {

// The value the reader must give for a number field: the integer itself when it fits in an int,
// else the fallback. For example, 3000000000 is read as unsigned and is above INT_MAX, so it gives
// the fallback; -5 gives -5; a float such as 12.0, a string or null gives the fallback.
int expected_number(const nlohmann::json& record, const char* key, int fallback) {
    const auto found = record.find(key);
    if (found == record.end()) {
        return fallback;
    }
    // Unsigned is tested first because the library also counts an unsigned number as an integer,
    // and reading it as int64 would turn values above INT64_MAX negative.
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        return value <= std::uint64_t(INT_MAX) ? int(value) : fallback;
    }
    if (found->is_number_integer()) {
        const auto value = found->get<std::int64_t>();
        return value >= INT_MIN && value <= INT_MAX ? int(value) : fallback;
    }
    return fallback;
}

// Only a JSON boolean counts, so 1, "true" or null gives the fallback.
bool expected_flag(const nlohmann::json& record, const char* key, bool fallback) {
    const auto found = record.find(key);
    return found != record.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto states = webshell::window_states_from_json(text);
    const auto json = webshell::parse_json(text);
    // Text that is not a JSON object, including empty or malformed text, must yield no states at
    // all.
    if (!json || !json->is_object()) {
        FUZZ_CHECK(states.empty());
        return 0;
    }
    std::size_t records = 0;
    for (const auto& [label, record] : json->items()) {
        // A record that is not an object is skipped, not filled with defaults.
        if (!record.is_object()) {
            FUZZ_CHECK(!states.contains(label));
            continue;
        }
        ++records;
        const auto found = states.find(label);
        FUZZ_CHECK(found != states.end());
        const webshell::WindowState defaults;
        const webshell::WindowState expected{
            .width = expected_number(record, "width", defaults.width),
            .height = expected_number(record, "height", defaults.height),
            .x = expected_number(record, "x", defaults.x),
            .y = expected_number(record, "y", defaults.y),
            .maximized = expected_flag(record, "maximized", defaults.maximized),
            .visible = expected_flag(record, "visible", defaults.visible),
            .decorated = expected_flag(record, "decorated", defaults.decorated),
            .fullscreen = expected_flag(record, "fullscreen", defaults.fullscreen),
        };
        FUZZ_CHECK(found->second == expected);
    }
    // Together with the lookups above, equal counts mean the reader invents no labels of its own.
    FUZZ_CHECK(states.size() == records);
    // Writing the states and reading them back must give the same map.
    FUZZ_CHECK(webshell::window_states_from_json(webshell::window_states_to_json(states)) == states);
    return 0;
}
