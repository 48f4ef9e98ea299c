/*
 * Reads typed command arguments out of a call's JSON. Every read goes through member, which finds
 * the named member, gives null for a missing one or fails for raw-byte arguments. Each read then
 * turns absence, null and wrong types into error texts built by error and wrong_type, which name
 * both the command and the member. Strings, lists and JSON values are moved out of the call,
 * leaving the call's member moved-from.
 */
#include "lib/commands/command_args.h"

namespace kestmor {

ArgumentReader::Read<nlohmann::json*> ArgumentReader::member(std::string_view name) {
    auto* json = std::get_if<nlohmann::json>(&m_args);
    if (!json) {
        return std::unexpected(error(name, "the arguments are raw bytes, not JSON"));
    }
    if (!json->is_object()) {
        // An array or scalar at the top answers as if no member existed, so required reads report
        // "missing" rather than a type error.
        return nullptr;
    }
    const auto found = json->find(name);
    return found == json->end() ? nullptr : &*found;
}

// For name "folder", command "computer_start" and problem "missing" this gives: invalid argument
// `folder` of command `computer_start`: missing.
std::string ArgumentReader::error(std::string_view name, std::string_view problem) const {
    return "invalid argument `" + std::string(name) + "` of command `" + std::string(m_command) +
           "`: " + std::string(problem);
}

std::string ArgumentReader::wrong_type(std::string_view name, std::string_view expected,
                                       const nlohmann::json& found) const {
    // type_name is the library's name for the JSON kind, so a number where a string belongs reads
    // "expected a string, found number".
    return error(name, "expected " + std::string(expected) + ", found " + found.type_name());
}

ArgumentReader::Read<std::string> ArgumentReader::read(TextArg arg) {
    auto found = member(arg.name);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    if (!*found) {
        return std::unexpected(error(arg.name, "missing"));
    }
    if (!(*found)->is_string()) {
        return std::unexpected(wrong_type(arg.name, "a string", **found));
    }
    // get_ref gives the string stored in the JSON, so moving it takes the buffer without copying a
    // large text.
    return std::move((*found)->get_ref<std::string&>());
}

ArgumentReader::Read<std::optional<std::string>> ArgumentReader::read(OptionalTextArg arg) {
    auto found = member(arg.name);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    // An explicit null counts the same as an absent member.
    if (!*found || (*found)->is_null()) {
        return std::nullopt;
    }
    if (!(*found)->is_string()) {
        return std::unexpected(wrong_type(arg.name, "a string or null", **found));
    }
    return std::move((*found)->get_ref<std::string&>());
}

ArgumentReader::Read<std::optional<std::vector<std::string>>> ArgumentReader::read(OptionalTextListArg arg) {
    auto found = member(arg.name);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    if (!*found || (*found)->is_null()) {
        return std::nullopt;
    }
    auto& list = **found;
    if (!list.is_array()) {
        return std::unexpected(wrong_type(arg.name, "an array of strings or null", list));
    }
    // Every entry is checked before any is moved, so a failure at a later entry leaves the earlier
    // strings in the call untouched.
    for (const auto& entry : list) {
        if (!entry.is_string()) {
            return std::unexpected(
                error(arg.name, std::string("expected an array of strings, found an entry of type ") +
                                    entry.type_name()));
        }
    }
    std::vector<std::string> texts;
    texts.reserve(list.size());
    for (auto& entry : list) {
        texts.push_back(std::move(entry.get_ref<std::string&>()));
    }
    return texts;
}

ArgumentReader::Read<double> ArgumentReader::read(NumberArg arg) {
    auto found = member(arg.name);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    if (!*found) {
        return std::unexpected(error(arg.name, "missing"));
    }
    if (!(*found)->is_number()) {
        return std::unexpected(wrong_type(arg.name, "a number", **found));
    }
    // Integers convert too: 3 becomes 3.0.
    return (*found)->get<double>();
}

ArgumentReader::Read<std::optional<bool>> ArgumentReader::read(OptionalFlagArg arg) {
    auto found = member(arg.name);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    if (!*found || (*found)->is_null()) {
        return std::nullopt;
    }
    // Only JSON booleans pass; 0, 1 or the string "true" are type errors.
    if (!(*found)->is_boolean()) {
        return std::unexpected(wrong_type(arg.name, "true, false or null", **found));
    }
    return (*found)->get<bool>();
}

ArgumentReader::Read<nlohmann::json> ArgumentReader::read(JsonArg arg) {
    auto found = member(arg.name);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    if (!*found) {
        return std::unexpected(error(arg.name, "missing"));
    }
    // Any JSON value passes here, null included; only absence fails.
    return std::move(**found);
}

} // namespace kestmor
