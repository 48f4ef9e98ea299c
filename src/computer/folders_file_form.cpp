#include "computer/folders_file_form.h"

#include <nlohmann/json.hpp>

namespace kestmor {
namespace {

constexpr std::string_view folders_key = "folders";

std::string json_string(const std::string& text) {
    // An entry that is not well-formed UTF-8 can only come from a caller's mistake; it is written with U+FFFD
    // rather than losing the whole list.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

std::string folders_file_text(const std::vector<std::string>& folders) {
    std::string text = "{\n  \"folders\": [";
    for (std::size_t index = 0; index < folders.size(); ++index) {
        if (index > 0) {
            text += ',';
        }
        text += "\n    ";
        text += json_string(folders[index]);
    }
    if (!folders.empty()) {
        text += "\n  ";
    }
    text += "]\n}";
    return text;
}

std::optional<std::vector<std::string>> parse_folders_file(std::string_view text) {
    // The parser keeps the last of two equal keys without a word, so the top level's keys are counted on the
    // way: a second `folders` key makes the file unreadable rather than silently choosing one list.
    int folders_keys = 0;
    const auto count_folders_keys = [&](int depth, nlohmann::json::parse_event_t event,
                                        nlohmann::json& parsed) {
        if (depth == 1 && event == nlohmann::json::parse_event_t::key &&
            parsed.get_ref<const std::string&>() == folders_key) {
            ++folders_keys;
        }
        return true;
    };
    const auto document = nlohmann::json::parse(text, count_folders_keys, false);
    if (document.is_discarded() || !document.is_object() || folders_keys != 1) {
        return std::nullopt;
    }
    const auto& list = document.at(folders_key);
    if (!list.is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> folders;
    folders.reserve(list.size());
    for (const auto& entry : list) {
        if (!entry.is_string()) {
            return std::nullopt;
        }
        folders.push_back(entry.get<std::string>());
    }
    return folders;
}

} // namespace kestmor
